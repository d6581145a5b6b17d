#!/bin/sh
# Every attribute file of the board's drivers, read as a hostile user
# would: at odd offsets, by pread and by seek, one byte at a time, while
# another task writes the file, while its device is unbound, and polled
# across an unbind.  The files are found by walking the devices bound to
# each module's drivers, so a file added later is read the same way.
#
# Each read runs under `board-io bounded`: it must end within a second
# and, should it not, SIGKILL must end it.  Where a file's mode lets
# others read it, an ordinary user (uid $USER_ID) reads it; root reads
# the rest.  The kernel log is checked for reports by all.sh.
. /usr/share/board/tests/lib.sh

USER_ID=1000
BOUND_MS=1000
CORE_FILES=' uevent modalias driver_override name waiting_for_supplier '

suite_begin "hostile reads"

# The board's modules, one a line in /etc/board/expected.
MODULES=
while read -r _m; do MODULES="$MODULES $_m"; done </etc/board/expected

# "bus driver device-dir" for every device bound to a board module's
# drivers, from the modules' own driver links.
devices() {
	for _m in $MODULES; do
		for _d in /sys/module/$_m/drivers/*; do
			[ -e "$_d" ] || continue
			_drv=$(readlink -f "$_d")
			_bus=$(basename "$(dirname "$(dirname "$_drv")")")
			for _dev in "$_drv"/*; do
				[ -L "$_dev" ] && [ -e "$_dev/driver" ] || continue
				echo "$_bus ${_drv##*/} $(readlink -f "$_dev")"
			done
		done
	done
}

# The attribute files of a device folder: its regular files other than the
# driver core's.
files_of() {	# device-dir
	for _f in "$1"/*; do
		[ -f "$_f" ] && [ ! -L "$_f" ] || continue
		case "$CORE_FILES" in *" ${_f##*/} "*) continue ;; esac
		echo "$_f"
	done
}

# The modes of all files, from one stat: "|FILE:MODE|" each, in MODES.
modes_of() {	# files...
	MODES="|$(stat -c '%n:%a' "$@" | while IFS= read -r _l; do printf '%s|' "$_l"; done)"
}

# MODE, the mode of a file, from MODES.
mode() {	# file
	MODE=${MODES#*"|$1:"}
	MODE=0${MODE%%"|"*}
}

# Who may read a file, as board-io words in READER: the ordinary user if
# others may, else root (no words).
reader_of() {	# file
	mode "$1"
	READER=
	[ $((MODE & 04)) = 0 ] || READER="as $USER_ID"
}

readable() {	# file
	mode "$1"
	[ $((MODE & 0444)) != 0 ]
}

writable() {	# file
	mode "$1"
	[ $((MODE & 0222)) != 0 ]
}

# One bounded read, its first line of output in OUT; fails the case when
# the read outlived its bound.
bounded() {	# what board-io-words...
	_what=$1
	shift
	# Into a file: a reader that outlives its kill keeps a pipe open.
	$IO bounded $BOUND_MS "$@" >/tmp/bounded.$$
	# Read back with builtins only: this runs thousands of times, and
	# under the 6.1 board's KASAN every process costs.
	OUT= _late= _stuck= _first=1
	while IFS= read -r _line || [ -n "$_line" ]; do
		[ -z "$_first" ] || OUT=$_line
		_first=
		case "$_line" in
		*unkillable*) _stuck=1 ;;
		*late*) _late=1 ;;
		esac
	done </tmp/bounded.$$
	if [ -n "$_stuck" ]; then
		fail "$_what: not ended within ${BOUND_MS} ms, and SIGKILL did not end it"
		release_stuck
	elif [ -n "$_late" ]; then
		fail "$_what: not ended within ${BOUND_MS} ms"
	fi
}

# In FULL, the text of a file if two reads from offset 0 agree on it.
text_of() {	# file reader-words...
	_f=$1
	shift
	bounded "read $_f" "$@" read "$_f"
	_a=$OUT
	bounded "read $_f" "$@" read "$_f"
	FULL=
	[ "$_a" != "$OUT" ] || FULL=$_a
}

# Sentences for dump_message, so that there is something to read and,
# after a poller's arming read, something to signal.
feed_gnss() {
	printf '$GPTXT,01,01,02,hostile*00\r\n$GPTXT,01,01,02,reads*00\r\n' >$I2C_DBG/gnss_feed
}

# Nothing held for dump_message, nor on its way: its pollers sleep.
drain_gnss() {
	sleep 1
	for _f in $ALL_FILES; do
		case $_f in */dump_message) gnss_drain "$_f" ;; esac
	done
}

# Readers stuck in the kernel end when a sentence arrives: a run of the
# suite against drivers that spin must not leave the board spinning.
release_stuck() {
	feed_gnss
	sleep 1
}

cleanup() {
	rm -f /tmp/bounded.$$
	release_stuck
	for _m in $MODULES; do modprobe "$_m" 2>/dev/null; done
	devices >/dev/null
}
trap cleanup EXIT

DEVICES=$(devices)
ALL_FILES=$(echo "$DEVICES" | while read -r _b _d _dir; do files_of "$_dir"; done)
modes_of $ALL_FILES

# Whether one of the files found ends in /NAME; the first such in FOUND.
found() {	# name
	FOUND=
	for _f in $ALL_FILES; do
		case $_f in */"$1") FOUND=$_f; return 0 ;; esac
	done
	return 1
}

# output_lines FILE COUNT: lines 2 to COUNT+1 of a poller's output, each
# followed by a blank, into $OUTPUT (its first line says it is armed).
output_lines() {	# file count
	OUTPUT=
	{
		read -r _
		_n=0
		while [ "$_n" -lt "$2" ] && IFS= read -r _a; do
			OUTPUT="$OUTPUT$_a "
			_n=$((_n + 1))
		done
	} <"$1"
}

tcase "the drivers' files are found by walking their devices"
for _m in $MODULES; do
	set -- /sys/module/$_m/drivers/*
	[ -e "$1" ] || fail "module $_m has no driver"
done
found dump_message || fail "dump_message not among the files found"
found serial_cts || fail "serial_cts not among the files found"

tcase "reads at offsets 0, 1, the text's length, 4095 and 4096, by pread and by seek"
feed_gnss
for f in $ALL_FILES; do
	readable "$f" || continue
	reader_of "$f"
	r=$READER
	text_of "$f" $r
	full=$FULL
	len=0
	case "$full" in "ok "*) len=$(cat "$f" | wc -c) ;; esac
	for off in 0 1 $len 4095 4096; do
		bounded "pread $f at $off" $r pread "$f" $off
		p=$OUT
		bounded "seek $f to $off, read" $r seekread "$f" $off
		s=$OUT
		# A text that holds still: each part is a suffix of it, empty
		# from its length on.
		case "$full" in "ok "*) ;; *) continue ;; esac
		for part in "$p" "$s"; do
			case "$part" in
			"ok "*) ;;
			*) fail "read $f at $off: got '$part' where a whole read gives '$full'"; continue ;;
			esac
			tail=${part#ok }
			case "${full#ok }" in
			*"$tail") ;;
			*) fail "read $f at $off: '$tail' is no part of '${full#ok }'" ;;
			esac
			[ "$off" -lt "$len" ] || [ -z "$tail" ] ||
				fail "read $f at $off, past its text: got '$tail'"
		done
		[ "$off" = 0 ] || [ "$off" -ge "$len" ] || [ "$p" != "$full" ] ||
			fail "pread $f at $off returned the whole text"
	done
done

tcase "one byte at a time"
feed_gnss
for f in $ALL_FILES; do
	readable "$f" || continue
	reader_of "$f"
	r=$READER
	text_of "$f" $r
	full=$FULL
	bounded "read $f byte by byte" $r bytes "$f"
	b=$OUT
	case "$full" in
	"ok "*) expect_eq "$f byte by byte" "$b" "$full" ;;
	esac
done

# The words a writable file may take, by what it shows: each is tried once,
# and the texts shown after those it takes are the file's texts.
words_for() {	# file
	readable "$1" || { echo off red green; return; }
	case $($IO read "$1") in
	"ok asserted" | "ok deasserted") echo assert deassert ASSERT DEASSERT ;;
	"ok enabled" | "ok disabled") echo enable disable ;;
	*) echo 0 1e0 ;;
	esac
}

# Each store to these files writes the one line that its file shows (the
# power store's other line has no file) or sends one transfer, so a read
# while two words are written shows the text after one word or after the
# other, nothing else.  The mask's stores write four lines: case 5.
tcase "reads while another task writes the file: one sample per open"
for f in $ALL_FILES; do
	writable "$f" || continue
	case $f in */serial_control_lines) continue ;; esac
	taken= shown=
	for w in $(words_for "$f"); do
		[ "$($IO write "$f" "$w")" = ok ] || continue
		taken="$taken $w"
		readable "$f" && shown="$shown|$($IO read "$f")|"
	done
	# A file of a device without lines takes no word: nothing changes it.
	set -- $taken
	[ $# -ge 2 ] || continue
	( while :; do for w in $taken; do $IO write "$f" "$w" >/dev/null; done; done ) &
	writer=$!
	if readable "$f"; then
		reader_of "$f"
		r=$READER
		for i in 1 2 3 4 5 6 7 8 9 10; do
			bounded "read $f byte by byte while written" $r bytes "$f"
			b=$OUT
			case "$shown" in
			*"|$b|"*) ;;
			*) fail "$f read byte by byte while written: '$b' is none of the texts it shows ($shown)" ;;
			esac
			bounded "pread $f at 1 while written" $r pread "$f" 1
		done
	fi
	kill $writer
	wait $writer 2>/dev/null
done

# A mask store sets the four outputs one after the other and the show
# reads the six lines one after the other, neither under a lock: a read
# that overlaps stores shows each line they change as it was or as they
# leave it, in any combination, and every other bit, the inputs' included,
# as it is.  The two masks differ in CTS and RI, the first line a store
# sets and the last, and the first the show reads and the last: the widest
# window, and exactly two half-done texts, CTS's change alone and RI's
# alone.  A read that spans several stores of the two masks has the same
# four texts, and any other text is a fault.  The reads are the shell's
# own, in a tight loop as root, against stores by the shell's own echo: no
# process per access.  A run in which no read saw a store half done has
# not tried what the case is for, and is skipped as such.
MASK_A=100
MASK_B=1a0
# The lines the two masks differ in, with their bits.
MASK_CHANGES='cts:32 ri:128'
# Reads go on until this many saw a store half done, or for this long.
HALF_WANTED=10
MASK_SECONDS=30

tcase "mask reads while mask stores run: each line they change as before or after, all else as it is"
for f in $ALL_FILES; do
	case $f in */serial_control_lines) ;; *) continue ;; esac
	dir=${f%/*}
	# What the stores change on this device: the lines it has.
	changed=0
	for c in $MASK_CHANGES; do
		IFS= read -r w <"$dir/serial_${c%%:*}"
		[ "$w" = unknown ] || changed=$((changed + ${c#*:}))
	done
	echo $MASK_A >"$f"
	IFS= read -r ta <"$f"
	echo $MASK_B >"$f"
	IFS= read -r tb <"$f"
	case "$ta $tb" in
	[0-9A-F][0-9A-F][0-9A-F][0-9A-F]" "[0-9A-F][0-9A-F][0-9A-F][0-9A-F]) ;;
	*) fail "$f shows '$ta' after $MASK_A and '$tb' after $MASK_B"; continue ;;
	esac
	[ $((0x$ta ^ 0x$tb)) = "$changed" ] ||
		fail "$f shows $ta after $MASK_A and $tb after $MASK_B: they differ in bits $((0x$ta ^ 0x$tb)), not $changed"
	# The half-done texts: one changed line as after, the other as before.
	halves=
	for c in $MASK_CHANGES; do
		b=${c#*:}
		[ $((changed & b)) = 0 ] || [ "$changed" = "$b" ] ||
			halves="$halves $(printf %04X $((0x$ta ^ b)))"
	done
	(
		n=0
		trap 'echo $n >/tmp/stores.$$; exit 0' TERM
		while :; do
			echo $MASK_A >"$f" && n=$((n + 1))
			echo $MASK_B >"$f" && n=$((n + 1))
		done
	) 2>/dev/null &
	writer=$!
	read -r up _ </proc/uptime
	start=${up%.*}
	reads=0 half=0 bad=0
	for t in $halves; do eval "seen_$t=0"; done
	while :; do
		IFS= read -r t <"$f"
		reads=$((reads + 1))
		case $t in
		"$ta" | "$tb") ;;
		*)
			case "$halves " in
			*" $t "*) half=$((half + 1)); eval "seen_$t=\$((seen_$t + 1))" ;;
			*)
				bad=$((bad + 1))
				[ "$bad" -gt 5 ] ||
					fail "$f read during stores of $MASK_A and $MASK_B: '$t', where it may show $ta $tb$halves"
				;;
			esac
			;;
		esac
		[ $((reads % 64)) = 0 ] || continue
		# A device without the lines shows one text: a few reads tell.
		[ -n "$halves" ] || break
		[ "$half" -lt "$HALF_WANTED" ] || break
		read -r up _ </proc/uptime
		[ $((${up%.*} - start)) -lt "$MASK_SECONDS" ] || break
	done
	kill $writer
	wait $writer 2>/dev/null
	stores='an unknown number of'
	[ ! -e /tmp/stores.$$ ] || read -r stores </tmp/stores.$$
	rm -f /tmp/stores.$$
	read -r up _ </proc/uptime
	[ "$bad" -le 5 ] || fail "$f: $((bad - 5)) more reads showed no text it may show"
	[ -n "$halves" ] || {
		diag "$f: $reads reads during $stores stores, each $ta: no store here can be seen half done"
		continue
	}
	counts=
	for t in $halves; do
		eval "n=\$seen_$t"
		counts="$counts${counts:+, }$n $t"
	done
	diag "$f: $half of $reads reads during $stores stores in $((${up%.*} - start)) s saw a store half done: $counts"
	[ "$half" != 0 ] ||
		skip "no read of $f landed inside a store: its half-done texts went untested"
done

tcase "reads on files held open while their device is unbound"
while read -r bus drv dir; do
	dev=${dir##*/}
	pids=
	for f in $(files_of "$dir"); do
		readable "$f" || continue
		out=/tmp/hold.${f##*/}.$$
		$IO bounded 15000 holdread "$f" 0 1 4096 >"$out" &
		pids="$pids $!:$out:$f"
	done
	for p in $pids; do
		out=${p#*:}; out=${out%%:*}
		wait_for "has_line $out open" 50 || fail "holdread of ${p##*:} did not open"
	done
	unbind "$bus" "$drv" "$dev"
	for p in $pids; do
		pid=${p%%:*} out=${p#*:}; out=${out%%:*} f=${p##*:}
		wait_for "! kill -0 $pid 2>/dev/null" 30 ||
			fail "$f: reads on an open file not done 3 s after the unbind"
		wait "$pid" 2>/dev/null
		enodev=0 late=
		while IFS= read -r l; do
			case $l in
			*late* | *unkillable* | *"still there"*) late=1 ;;
			"error ENODEV") enodev=$((enodev + 1)) ;;
			esac
		done <"$out"
		[ -z "$late" ] || fail "$f after unbind: $(cat "$out" | tr '\n' ' ')"
		[ "$enodev" = 3 ] ||
			fail "$f after unbind: want three reads failing with ENODEV, got: $(tail -n +2 "$out" | tr '\n' ' ')"
		rm -f "$out"
	done
	bind "$bus" "$drv" "$dev"
	expect_bound "$bus" "$drv" "$dev"
done <<EOF
$DEVICES
EOF

tcase "pollers of every file that signals wake at unbind and their reads fail, and wake again when they poll on"
# A file signals when a poller of it wakes while the device works: all
# are polled at once.
feed_gnss
pollers=
for f in $ALL_FILES; do
	readable "$f" || continue
	replace "$f" / _
	out=/tmp/signal.$REPLACED.$$
	reader_of "$f"
	$IO bounded 4000 $READER pollgone "$f" 2000 >"$out" &
	pollers="$pollers $!:$out:$f"
done
signalling=
for p in $pollers; do
	pid=${p%%:*} out=${p#*:}; out=${out%%:*} f=${p##*:}
	wait "$pid"
	output_lines "$out" 2
	case "$OUTPUT" in revents*PRI*) signalling="$signalling $f" ;; esac
	rm -f "$out"
done
case "$signalling" in *'/dump_message'*) ;; *) fail "dump_message did not signal, with a sentence held" ;; esac
for f in $signalling; do
	dir=${f%/*}
	dev=${dir##*/}
	while read -r bus drv d; do
		[ "$d" != "$dir" ] || break
	done <<EOF
$DEVICES
EOF
	drain_gnss
	outs=
	# Each polls again after its failed read: one that does so before
	# the file is gone sleeps until the wake that follows the removal.
	for i in 1 2 3; do
		out=/tmp/poll.$i.$$
		reader_of "$f"
		$IO $READER pollgone "$f" 20000 2 >"$out" &
		outs="$outs $!:$out"
	done
	for o in $outs; do
		wait_for "has_line ${o#*:} armed" 50 || fail "$f: poller did not arm"
	done
	sleep 0.2
	unbind "$bus" "$drv" "$dev"
	sleep 1
	for o in $outs; do
		pid=${o%%:*} out=${o#*:}
		if kill -0 "$pid" 2>/dev/null; then
			fail "$f: poller still asleep 1 s after the unbind"
			kill "$pid"
		fi
		wait "$pid" 2>/dev/null
		output_lines "$out" 4
		expect_eq "$f poller after unbind" "$OUTPUT" \
			"revents ERR PRI error ENODEV revents ERR PRI error ENODEV "
		rm -f "$out"
	done
	bind "$bus" "$drv" "$dev"
	expect_bound "$bus" "$drv" "$dev"
done

tcase "pollers of dump_message wake at module unload"
found dump_message
f=$FOUND
drain_gnss
$IO as $USER_ID pollgone "$f" 20000 >/tmp/poll.unload.$$ &
pid=$!
wait_for "has_line /tmp/poll.unload.$$ armed" 50 || fail "poller did not arm"
sleep 0.2
rmmod navtap
sleep 1
if kill -0 "$pid" 2>/dev/null; then
	fail "poller still asleep 1 s after the module unload"
	kill "$pid"
fi
wait "$pid" 2>/dev/null
output_lines /tmp/poll.unload.$$ 2
expect_eq "poller after unload" "$OUTPUT" "revents ERR PRI error ENODEV "
rm -f /tmp/poll.unload.$$
modprobe navtap
wait_for "[ -e $f ]" 50 || fail "$f not back after loading navtap again"

suite_end
