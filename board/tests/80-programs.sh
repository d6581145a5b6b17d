#!/bin/sh
# The supervision programs on the board's real kernel: kicker under the
# board's syslogd, also while that is stopped; ifnudge against a real
# datagram listener; the low-power controller's stand-in that lifeguard
# writes before a restart.
#
# lifeguard's restart ends the board, so its low-memory rule runs in a boot
# of its own (board/tests/lifeguard-restart.sh, judged from the console log
# by board/tests/lifeguard-restart-check).  Its timed rule is not tried on
# the board at all: neither board kernel has time namespaces (TIME_NS needs
# GENERIC_VDSO_TIME_NS, which 32-bit ARM does not select in 5.10), so the
# uptime cannot be moved; the sandboxed suite tests it
# (tests/programs/lifeguard_cycles_test.cpp).
. /usr/share/board/tests/lib.sh

suite_begin programs
while read -r p; do
	command -v $p >/dev/null || { diag "FAIL: $p is not on the board"; exit 1; }
done </etc/board/programs

W=/tmp/programs
LOG=$W/messages
SOCK=/tmp/ifaceev
LOW_POWER=$I2C/devices/0-0027/low_power_mode
mkdir -p $W

cleanup() {
	[ -n "$kicker" ] && kill $kicker 2>/dev/null
	[ -n "$syslogd" ] && kill -CONT $syslogd 2>/dev/null && kill $syslogd 2>/dev/null
	[ -n "$listener" ] && kill $listener 2>/dev/null
	rm -f $SOCK
	wait
}
trap cleanup EXIT

# kicker's lines in the log, as "SECONDS TEXT", SECONDS from the line's own
# time of day (the time at which kicker sent it).
kicker_lines() {
	awk '$6 == "kicker:" { split($3, t, ":"); $1 = $2 = $3 = $4 = $5 = $6 = "";
		sub(/^ */, ""); print t[1] * 3600 + t[2] * 60 + t[3], $0 }' $LOG
}

# Centiseconds since boot.
now_cs() {
	read -r _up _idle </proc/uptime
	echo "${_up%.*}${_up#*.}"
}

tcase "the low-power stand-in at 0-0027 takes lifeguard's command and logs it"
sh -c 'echo on > /sys/bus/i2c/devices/0-0027/low_power_mode'
expect_log 6 "board-low-power 0-0027: low_power_mode: on"
expect_read $LOW_POWER 'on\n'
expect_write_error $LOW_POWER bogus EINVAL
expect_write $LOW_POWER off
expect_read $LOW_POWER 'off\n'

tcase "kicker maps the RTC block's address, which reads as zero here, and logs every 15 s"
# Physical 0x80056000 is nothing on versatilepb: no RAM, no device.  Reads
# give zero and writes vanish, without a fault.
expect_eq "count register before kicker" "$(devmem 0x80056050 32)" 0x00000000
syslogd -n -O $LOG 9<&- &
syslogd=$!
wait_for "[ -S /dev/log ]" 50 || fail "syslogd did not bind /dev/log"
kicker </dev/null >$W/kicker.out 2>&1 9<&- &
kicker=$!
wait_for '[ "$(kicker_lines | wc -l)" -ge 3 ]' 400 || fail "kicker logged $(kicker_lines | wc -l) lines in 40 s"
kicker_lines >$W/lines
while read -r t text; do
	expect_eq "kicker's line" "$text" "Tickling watchdog. Time remaining was 0"
	if [ -n "$prev" ] && { [ $((t - prev)) -lt 14 ] || [ $((t - prev)) -gt 16 ]; }; then
		fail "kicker's lines were $((t - prev)) s apart"
	fi
	prev=$t
done <$W/lines
grep -q ' rw.s 80056000 .* /dev/mem$' /proc/$kicker/maps ||
	fail "kicker does not map /dev/mem at 0x80056000: $(grep /dev/mem /proc/$kicker/maps)"
expect_eq "count register after kicker's writes" "$(devmem 0x80056050 32)" 0x00000000
[ -e /proc/$kicker ] || fail "kicker ended: $(cat $W/kicker.out)"
expect_eq "kicker's output" "$(cat $W/kicker.out)" ""

tcase "with syslogd stopped and its queue full, kicker's passes go on, each at most 2 s late"
# A pass reads the count, logs, writes the count and sleeps 15 s.  With the
# log's queue full the send blocks until kicker gives the line up, after
# about 2 s.  /proc/PID/wchan names the kernel function kicker waits in: a
# pass ends when it is back in its sleep.
sleep 1
read -r asleep </proc/$kicker/wchan
[ -n "$asleep" ] && [ "$asleep" != 0 ] || fail "kicker is not asleep between passes: wchan $asleep"
kill -STOP $syslogd
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do
	logger -t filler "line $i" 9<&- &
done
sleep 1
[ -n "$(pidof logger)" ] || fail "the log's queue did not fill: no logger is waiting"
start=$(now_cs) end=$(($(now_cs) + 6000)) state=$asleep passes= began=
while [ "$(now_cs)" -lt $end ]; do
	read -r nr </proc/$kicker/wchan
	t=$(now_cs)
	if [ "$nr" != "$asleep" ] && [ "$state" = "$asleep" ]; then
		began=$t
	elif [ "$nr" = "$asleep" ] && [ "$state" != "$asleep" ] && [ -n "$began" ]; then
		passes="$passes $began:$t"
	fi
	state=$nr
	usleep 100000
done
kill -CONT $syslogd
diag "    passes (start:end, centiseconds since boot, watched from $start to $end):$passes"
prev=$start
for p in $passes; do
	b=${p%:*} e=${p#*:}
	[ $((e - b)) -ge 150 ] || fail "a pass took $((e - b)) cs: its log line was not held by the full queue"
	[ $((e - b)) -le 250 ] || fail "a pass took $((e - b)) cs"
	[ $((e - prev)) -le 1750 ] || fail "$((e - prev)) cs between pass ends: more than 15 s and 2.5 s"
	[ "$prev" = "$start" ] || [ $((e - prev)) -ge 1500 ] || fail "$((e - prev)) cs between pass ends: under 15 s"
	prev=$e
done
[ $((end - prev)) -le 1750 ] || fail "no pass ended in the last $((end - prev)) cs"
wait_for "! pidof logger >/dev/null" 50 || fail "the waiting loggers did not get through"
lines=$(kicker_lines | wc -l)
wait_for '[ "$(kicker_lines | wc -l)" -gt '$lines' ]' 175 ||
	fail "no line from kicker within 17.5 s of syslogd going on"
kill $kicker
kicker=

tcase "ifnudge sends W to a listener on /tmp/ifaceev, once per call"
board-dgram listen $SOCK 3000 >$W/listener &
listener=$!
wait_for "grep -qx bound $W/listener" 50 || fail "the listener did not bind"
for args in "" "with arguments"; do
	out=$(ifnudge $args)
	expect_eq "ifnudge $args: exit status" $? 0
	expect_eq "ifnudge $args: output" "$out" ""
done
wait $listener
listener=
expect_eq "datagrams received" "$(tr '\n' ' ' <$W/listener)" "bound 57 57 "

tcase "without a listener the send fails unseen: status 0, nothing printed"
# No socket at the path, then one whose listener is gone.
rm -f $SOCK
board-dgram listen $SOCK 60000 >$W/listener &
listener=$!
wait_for "grep -qx bound $W/listener" 50 || fail "the listener did not bind"
for socket in absent "left behind"; do
	if [ "$socket" = absent ]; then
		mv $SOCK $SOCK.kept
	else
		kill -KILL $listener; wait $listener 2>/dev/null; listener=
		mv $SOCK.kept $SOCK
		[ -S $SOCK ] || fail "no socket left at $SOCK"
	fi
	out=$(ifnudge)
	expect_eq "socket $socket: exit status" $? 0
	expect_eq "socket $socket: output" "$out" ""
done
rm -f $SOCK

tcase "with the listener's queue full the send fails at once: status 0, nothing printed"
board-dgram full $SOCK 5000 >$W/listener &
listener=$!
wait_for "grep -q '^full [0-9]' $W/listener" 50 || fail "the listener's queue did not fill"
out=$(ifnudge)
expect_eq "exit status" $? 0
expect_eq "output" "$out" ""
[ -e /proc/$listener ] || fail "the listener let go of its queue before ifnudge ended"
wait $listener
listener=
queued=$(sed -n 's/^full //p' $W/listener)
expect_eq "datagrams the listener held" "$(grep -c . $W/listener)" $((queued + 1))
grep -qx 57 $W/listener && fail "W got into the full queue"

suite_end
