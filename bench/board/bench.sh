#!/bin/sh
# The board's part of `make bench`, run inside the emulated board: the cost
# of the drivers' files next to the kernel's own ways to the same lines, and
# of an oxel query next to its busy wait.  Every figure is the mean of one
# batch of operations on one open file, timed inside the board by bench-io;
# the batches of all figures take turns, round after round, and the host
# takes the median over the rounds.  Output, one figure a line:
#   bench KEY NANOSECONDS      bench-note TEXT      bench-error KEY TEXT
. /usr/share/board/tests/lib.sh

ROUNDS=9
LINE_OPS=2000	# per batch, for the line files and the character device
ONESHOT_OPS=200	# opening the file or requesting the line each time
OXEL_OPS=100	# each costs a 1 ms busy wait at least
# A GGA sentence as a receiver sends it; as many as the driver's buffer
# takes, with the two bytes a previous round leaves behind.
GGA='$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n'
GGA_LEN=72
SENTENCES=$((4093 / GGA_LEN))

VORSK_DRV=vorsk_mkII
VORSK=vorsk-mkii
CTRL=$PLATFORM/devices/$VORSK/serial_cts
FREE=vorsk.ri		# the line of the same bank taken from the driver
OXEL=$I2C/devices/1-0030/device_version
MSG=$I2C/devices/1-0042/dump_message
GPIO_CLASS=/sys/class/gpio

note() { echo "bench-note $*"; }
die() { echo "bench-error setup $*"; exit 1; }

figure() {	# key command...
	_key=$1
	shift
	if _out=$("$@"); then
		echo "bench $_key $_out"
	else
		echo "bench-error $_key $_out"
	fi
}

# ---- the free line: vorsk.ri, released by the driver -----------------------

line $FREE || die "no line $FREE"
FREE_GPIO=$L_GPIO
FREE_SIM=$L_SIM
FREE_OFFSET=$(echo "$LINES" | awk -v n=$FREE '$1 == n { print $3 }')
CHIP=/dev/$(banks | awk '$1 == "bank-vorsk" { print $2 }')
VALUE=$GPIO_CLASS/gpio$FREE_GPIO/value

export_line() {
	[ -e "$VALUE" ] && return 0
	echo "$FREE_GPIO" >$GPIO_CLASS/export && echo out >$GPIO_CLASS/gpio$FREE_GPIO/direction
}

unexport_line() {
	[ -e "$VALUE" ] && echo "$FREE_GPIO" >$GPIO_CLASS/unexport
}

# The driver gives up the line while it is unbound; bound again with the
# line exported, it works without it (serial_ri reads "unknown").
unbind platform $VORSK_DRV $VORSK || die "cannot unbind $VORSK"
if [ -w $GPIO_CLASS/export ]; then
	SYSFS=export
	export_line || die "cannot export gpio $FREE_GPIO"
	note "kernel's sysfs value file: $VALUE ($FREE, exported); value and the drivers' line files have a preallocated buffer, active_low allocates one per write"
else
	SYSFS=sim
	note "no GPIO sysfs class: reads of gpio-sim's $FREE_SIM/value instead, no writes"
fi
bind platform $VORSK_DRV $VORSK || die "cannot bind $VORSK again"
[ "$($IO read $CTRL)" = "ok deasserted" ] || die "$CTRL does not read deasserted"
[ -c "$CHIP" ] && CHARDEV=1 || { CHARDEV=0; note "no GPIO character device $CHIP"; }
note "control-line file: $CTRL; character device: $CHIP line $FREE_OFFSET"

# ---- the GNSS stream: whole sentences waiting in the driver -----------------

held_sentences() {
	_text=
	_i=0
	while [ $_i -lt $SENTENCES ]; do
		_text=$_text$GGA
		_i=$((_i + 1))
	done
	[ "$($IO write $I2C_DBG/gnss_feed "$_text")" = ok ] || return 1
	# Taken once the receiver holds nothing; the first read waits for the
	# rest of that cycle.
	wait_for "[ \$(cat $I2C_DBG/gnss_pending) = 0 ]" 50
}

while [ "$($IO read $MSG | cut -c1-3)" = 'ok ' ]; do :; done
note "oxel: the 1 ms busy wait is a delay loop calibrated at boot ($(sed -n 's/^BogoMIPS[^0-9]*//p' /proc/cpuinfo | head -1) BogoMIPS); under emulation it is nominal"
note "dump_message: $SENTENCES reads of one $((GGA_LEN - 2))-byte sentence text each per batch"

# ---- the rounds ---------------------------------------------------------------

r=0
while [ $r -lt $ROUNDS ]; do
	r=$((r + 1))
	figure ctrl_read bench-io read $CTRL $LINE_OPS
	figure ctrl_write bench-io write $CTRL $LINE_OPS assert deassert
	figure ctrl_oneshot_read bench-io oneshot-read $CTRL $ONESHOT_OPS
	figure ctrl_oneshot_write bench-io oneshot-write $CTRL $ONESHOT_OPS assert deassert
	if [ $SYSFS = export ]; then
		export_line || die "cannot export gpio $FREE_GPIO again"
		figure sysfs_read bench-io read $VALUE $LINE_OPS
		figure sysfs_write bench-io write $VALUE $LINE_OPS 1 0
		# value has a preallocated buffer, as the drivers' line files
		# do, which spares each write an allocation; active_low has none.
		figure sysfs_plain_write bench-io write $GPIO_CLASS/gpio$FREE_GPIO/active_low $LINE_OPS 1 0
		unexport_line
	else
		figure sysfs_read bench-io read $FREE_SIM/value $LINE_OPS
	fi
	if [ $CHARDEV = 1 ]; then
		if out=$(bench-io chardev $CHIP $FREE_OFFSET $LINE_OPS $ONESHOT_OPS); then
			echo "$out" | sed 's/^/bench chardev_/'
		else
			echo "bench-error chardev $out"
		fi
	fi
	figure oxel_read bench-io read $OXEL $OXEL_OPS
	if held_sentences; then
		figure message_read bench-io read $MSG $SENTENCES
	else
		echo "bench-error message_read the receiver's bytes were not taken"
	fi
done

# Leave the board as it was: the driver with all of its lines.
unexport_line
unbind platform $VORSK_DRV $VORSK && bind platform $VORSK_DRV $VORSK
exit 0
