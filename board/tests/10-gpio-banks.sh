#!/bin/sh
# The simulated banks the drivers' lines come from: the kernel's gpio-sim
# where it has one, board/gpio-standin where it has not.  The same cases
# run on both, so the stand-in behaves as gpio-sim where the suites rely
# on it.  The vorsk bank is borrowed with its driver unbound, and its
# lines are taken through the GPIO sysfs class.
. /usr/share/board/tests/lib.sh
T_SUITE="gpio banks"
echo "== $T_SUITE"
CLASS=/sys/class/gpio
VORSK=$PLATFORM/devices/vorsk-mkii
VORSK_LINES=$(echo "$LINES" | sed -n 's/^\(vorsk\.[^ ]*\) .*/\1/p')

cleanup() {
	for n in $VORSK_LINES; do
		line "$n" || continue
		[ ! -e $CLASS/gpio$L_GPIO ] || echo $L_GPIO >$CLASS/unexport
		echo pull-down >"$L_SIM/pull"
	done
	if [ -e $PLATFORM/drivers/vorsk_mkII ] && [ ! -e $VORSK/driver ]; then
		bind platform vorsk_mkII vorsk-mkii 2>/dev/null
	fi
}
trap cleanup EXIT

# take NAME in|out: hold a line through the sysfs class.
take() {
	line "$1" || return 1
	echo $L_GPIO >$CLASS/export || { fail "export of $1 refused"; return 1; }
	echo "$2" >$CLASS/gpio$L_GPIO/direction
}

release() {
	line "$1" || return 1
	echo $L_GPIO >$CLASS/unexport
}

expect_sim() {	# name physical-value pull
	line "$1" || return 1
	expect_eq "value of $1" "$(cat "$L_SIM/value")" "$2"
	expect_eq "pull of $1" "$(cat "$L_SIM/pull")" "$3"
}

tcase "1 every line of the table in its bank, named as in the device tree"
for b in $(banks | cut -d' ' -f1); do
	want=$(echo "$LINES" | grep -c " $b ")
	chip=$(banks | grep "^$b " | cut -d' ' -f2)
	got=$(ls -d /sys/devices/platform/gpio-sim/$chip/sim_gpio* | wc -l)
	expect_eq "lines of $b" "$got" "$want"
done
expect_eq "banks" "$(banks | wc -l)" "$(echo "$LINES" | cut -d' ' -f2 | sort -u | wc -l)"
for n in $(echo "$LINES" | cut -d' ' -f1); do
	line "$n" || continue
	expect_eq "mode of $L_SIM/value" "$(stat -c %a "$L_SIM/value")" 644
	expect_eq "mode of $L_SIM/pull" "$(stat -c %a "$L_SIM/pull")" 644
	grep -qF " gpio-$L_GPIO ($(printf '%.20s' "$n")" $DBG/gpio ||
		fail "gpio-$L_GPIO is not named $n in $DBG/gpio"
done

tcase "2 a free line follows its pull; value is read only, pull takes two words"
[ -e $VORSK/driver ] && unbind platform vorsk_mkII vorsk-mkii
expect_sim vorsk.dsr 0 pull-down
echo pull-up >"$L_SIM/pull"
expect_sim vorsk.dsr 1 pull-up
expect_write "$L_SIM/pull" pull-down
expect_sim vorsk.dsr 0 pull-down
expect_write_error "$L_SIM/value" 1 EPERM
expect_write_error "$L_SIM/pull" pull-sideways EINVAL
expect_sim vorsk.dsr 0 pull-down

tcase "3 a held input reads its pull"
take vorsk.ri in
echo pull-up >"$L_SIM/pull"
expect_eq "class value of vorsk.ri" "$(cat $CLASS/gpio$L_GPIO/value)" 1
echo pull-down >"$L_SIM/pull"
expect_eq "class value of vorsk.ri" "$(cat $CLASS/gpio$L_GPIO/value)" 0
release vorsk.ri

tcase "4 a held output keeps its level against the pull, and each set is traced"
take vorsk.dtr out
trace_begin
echo 1 >$CLASS/gpio$L_GPIO/value
echo 0 >$CLASS/gpio$L_GPIO/value
echo 1 >$CLASS/gpio$L_GPIO/value
expect_trace "dtr=1 dtr=0 dtr=1" vorsk.dtr
expect_sim vorsk.dtr 1 pull-down
echo pull-down >"$L_SIM/pull"
expect_sim vorsk.dtr 1 pull-down

tcase "5 a released line returns to its pull"
release vorsk.dtr
expect_sim vorsk.dtr 0 pull-down
take vorsk.rts out
echo 0 >$CLASS/gpio$L_GPIO/value
echo pull-up >"$L_SIM/pull"
expect_sim vorsk.rts 0 pull-up
release vorsk.rts
expect_sim vorsk.rts 1 pull-up

tcase "6 the pulls go back down and the driver binds to the bank again"
cleanup
for n in $VORSK_LINES; do
	line "$n" && expect_eq "pull of $n" "$(cat "$L_SIM/pull")" pull-down
done
[ ! -e $PLATFORM/drivers/vorsk_mkII ] || expect_bound platform vorsk_mkII vorsk-mkii

suite_end
