#!/bin/sh
# lifeguard's timed rule on the board as the device runs it: run-board
# --service starts this next to lifeguard, on the busybox boards and on the
# systemd board, under --icount, where the guest's idle time passes at
# once and an hour of uptime costs minutes of host time.  With 1 in
# /tmp/timed-reboot, lifeguard must leave the board running at 3,590 s of
# uptime and restart it once the hour has passed.  This script does not
# see the restart: board/tests/lifeguard-restart-check --timed reads the
# console log once QEMU has ended.
. /usr/share/board/tests/lib.sh
T_SUITE="lifeguard timed"
echo "== $T_SUITE"

. /usr/share/board/tests/lifeguard-log.sh

uptime() {
	read -r up _ </proc/uptime
	up=${up%.*}
}

# wake: lifeguard's check at once, the way its unit offers.
wake() {
	if [ -d /run/systemd/system ]; then
		systemctl reload lifeguard.service || fail "systemctl reload lifeguard failed"
	else
		kill -USR1 "$(pidof lifeguard)"
	fi
}

# sleep_until SECONDS: wait for that uptime.
sleep_until() {
	uptime
	while [ "$up" -lt "$1" ]; do
		sleep $(($1 - up))
		uptime
	done
}

tcase "lifeguard runs, with 1 hour in /tmp/timed-reboot"
pidof lifeguard >/dev/null || fail "lifeguard is not running"
echo 1 >/tmp/timed-reboot

tcase "no restart at an uptime of 3,590 s"
sleep_until 3590
log_mark
wake
sleep 5
expect_no_log "Timed reboot now"
pidof lifeguard >/dev/null || fail "lifeguard is not running at $up s"
uptime
echo "  figure: uptime $up s after the check"
case_close
echo "-- $T_SUITE: $T_PASSED cases passed, $T_FAILED failed before the hour"
if [ "$T_FAILED" != 0 ]; then
	echo "lifeguard timed: FAILED before the hour"
	reboot -f
fi
sleep_until 3602
# The mark's timestamp bounds the message's from below.
echo "lifeguard timed: waking lifeguard at $up s" >/dev/kmsg
echo "lifeguard timed: waking lifeguard now"
wake
# lifeguard's SIGTERM ends this.
sleep 60
echo "lifeguard timed: still running 60 s after the hour"
