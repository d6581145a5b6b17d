#!/bin/sh
# The simulated banks the drivers' lines come from: the kernel's gpio-sim
# where it has one, board/gpio-standin where it has not.  The same cases
# run on both, so the stand-in behaves as gpio-sim where the suites rely
# on it.  The vorsk bank is borrowed with its driver unbound, and its
# lines are taken through the GPIO sysfs class.
. /usr/share/board/tests/lib.sh
suite_begin "gpio banks"
CLASS=/sys/class/gpio
VORSK=$PLATFORM/devices/vorsk-mkii
VORSK_LINES=
while read -r n _; do
	case $n in vorsk.*) VORSK_LINES="$VORSK_LINES $n" ;; esac
done <<EOF
$LINES
EOF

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
	read -r v <"$L_SIM/value"
	expect_eq "value of $1" "$v" "$2"
	read -r v <"$L_SIM/pull"
	expect_eq "pull of $1" "$v" "$3"
}

# The value the sysfs class shows for the line taken last.
expect_class() {	# name value
	read -r v <$CLASS/gpio$L_GPIO/value
	expect_eq "class value of $1" "$v" "$2"
}

tcase "every line of the table in its bank, named as in the device tree"
lines_parse
nbanks=0
while read -r b chip base; do
	[ -n "$b" ] || continue
	nbanks=$((nbanks + 1))
	want=0
	while read -r n bank _; do
		[ "$bank" != "$b" ] || want=$((want + 1))
	done <<EOF
$LINES
EOF
	set -- /sys/devices/platform/gpio-sim/$chip/sim_gpio*
	[ -e "$1" ] || set --
	expect_eq "lines of $b" "$#" "$want"
done <<EOF
$T_BANKS
EOF
# As many banks as the device tree wires lines to.
seen=
while read -r _ bank _; do
	case " $seen " in *" $bank "*) ;; *) seen="$seen $bank" ;; esac
done <<EOF
$LINES
EOF
set -- $seen
expect_eq "banks" "$nbanks" "$#"
# The modes of every line's files from one stat, the names from one read
# of the GPIO debugfs file.
files=
while read -r n _; do
	[ -n "$n" ] && line "$n" && files="$files $L_SIM/value $L_SIM/pull"
done <<EOF
$LINES
EOF
while read -r mode f; do
	expect_eq "mode of $f" "$mode" 644
done <<EOF
$(stat -c '%a %n' $files)
EOF
gpio=
while IFS= read -r l; do gpio="$gpio$l$NL"; done <$DBG/gpio
while read -r n _; do
	[ -n "$n" ] && line "$n" || continue
	# The debugfs file shows the first 20 characters of a name.
	short=$n
	while [ ${#short} -gt 20 ]; do short=${short%?}; done
	case $gpio in
	*" gpio-$L_GPIO ($short"*) ;;
	*) fail "gpio-$L_GPIO is not named $n in $DBG/gpio" ;;
	esac
done <<EOF
$LINES
EOF

tcase "a free line follows its pull; value is read only, pull takes two words"
[ -e $VORSK/driver ] && unbind platform vorsk_mkII vorsk-mkii
expect_sim vorsk.dsr 0 pull-down
echo pull-up >"$L_SIM/pull"
expect_sim vorsk.dsr 1 pull-up
expect_write "$L_SIM/pull" pull-down
expect_sim vorsk.dsr 0 pull-down
expect_write_error "$L_SIM/value" 1 EPERM
expect_write_error "$L_SIM/pull" pull-sideways EINVAL
expect_sim vorsk.dsr 0 pull-down

tcase "a held input reads its pull"
take vorsk.ri in
echo pull-up >"$L_SIM/pull"
expect_class vorsk.ri 1
echo pull-down >"$L_SIM/pull"
expect_class vorsk.ri 0
release vorsk.ri

tcase "a held output keeps its level against the pull, and each set is traced"
take vorsk.dtr out
trace_begin
echo 1 >$CLASS/gpio$L_GPIO/value
echo 0 >$CLASS/gpio$L_GPIO/value
echo 1 >$CLASS/gpio$L_GPIO/value
expect_trace "dtr=1 dtr=0 dtr=1" vorsk.dtr
expect_sim vorsk.dtr 1 pull-down
echo pull-down >"$L_SIM/pull"
expect_sim vorsk.dtr 1 pull-down

tcase "a released line returns to its pull"
release vorsk.dtr
expect_sim vorsk.dtr 0 pull-down
take vorsk.rts out
echo 0 >$CLASS/gpio$L_GPIO/value
echo pull-up >"$L_SIM/pull"
expect_sim vorsk.rts 0 pull-up
release vorsk.rts
expect_sim vorsk.rts 1 pull-up

tcase "the pulls go back down and the driver binds to the bank again"
cleanup
for n in $VORSK_LINES; do
	line "$n" && read -r v <"$L_SIM/pull" && expect_eq "pull of $n" "$v" pull-down
done
[ ! -e $PLATFORM/drivers/vorsk_mkII ] || expect_bound platform vorsk_mkII vorsk-mkii

suite_end
