#!/bin/sh
# The board's part of `make bench`, run inside the emulated board: the cost
# of the drivers' files next to the kernel's own files and character device
# for the same lines, and of an oxel query next to its busy wait.  Every
# figure is the mean of one batch of operations on one open file, timed
# inside the board by bench-io; the batches of all figures take turns,
# round after round, and the host takes the median over the rounds.  The
# board runs under icount, where a nanosecond of the guest's clock is one
# guest instruction.  Output, one figure a line:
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
FREE_OFFSET=$(echo "$LINES" | awk -v n=$FREE '$1 == n { print $3 }')
CHIP=/dev/$(banks | awk '$1 == "bank-vorsk" { print $2 }')
GPIO_DIR=$GPIO_CLASS/gpio$FREE_GPIO
VALUE=$GPIO_DIR/value

export_line() {
	[ -e "$VALUE" ] && return 0
	echo "$FREE_GPIO" >$GPIO_CLASS/export && echo out >$GPIO_DIR/direction
}

unexport_line() {
	[ -e "$VALUE" ] && echo "$FREE_GPIO" >$GPIO_CLASS/unexport
}

# The driver gives up the line while it is unbound; bound again with the
# line exported, it works without it (serial_ri reads "unknown").
[ -w $GPIO_CLASS/export ] || die "no GPIO sysfs class ($GPIO_CLASS/export): the board's kernel has GPIO_SYSFS"
unbind platform $VORSK_DRV $VORSK || die "cannot unbind $VORSK"
export_line || die "cannot export gpio $FREE_GPIO"
bind platform $VORSK_DRV $VORSK || die "cannot bind $VORSK again"
[ "$($IO read $CTRL)" = "ok deasserted" ] || die "$CTRL does not read deasserted"
[ -c "$CHIP" ] && CHARDEV=1 || { CHARDEV=0; note "no GPIO character device $CHIP"; }
note "board files: control line $CTRL; the kernel's GPIO class $GPIO_DIR/{value,active_low} ($FREE, exported); character device $CHIP line $FREE_OFFSET"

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
note "oxel: the 1 ms busy wait is a delay loop calibrated at boot against the guest's clock ($(sed -n 's/^BogoMIPS[^0-9]*//p' /proc/cpuinfo | head -1) BogoMIPS)"
note "dump_message: $SENTENCES reads of one $((GGA_LEN - 2))-byte sentence text each per batch"

# ---- the rounds ---------------------------------------------------------------

# file_figures KEY FILE TEXT TEXT: reads and writes on one open FILE, and
# each with an open and a close of its own, as a shell's cat and echo do.
file_figures() {
	figure $1_read bench-io read $2 $LINE_OPS
	figure $1_write bench-io write $2 $LINE_OPS $3 $4
	figure $1_oneshot_read bench-io oneshot-read $2 $ONESHOT_OPS
	figure $1_oneshot_write bench-io oneshot-write $2 $ONESHOT_OPS $3 $4
}

r=0
while [ $r -lt $ROUNDS ]; do
	r=$((r + 1))
	file_figures ctrl $CTRL assert deassert
	# The same line through the kernel's GPIO class: value and active_low
	# show and take short texts as the line files do.  Which of the files
	# have a preallocated buffer, the notes say (from the sources).
	export_line || die "cannot export gpio $FREE_GPIO again"
	file_figures value $VALUE 1 0
	file_figures active_low $GPIO_DIR/active_low 1 0
	unexport_line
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
