#!/bin/sh
# lifeguard's low-memory rule under real memory pressure, on the board as
# the device runs it: board/run-board --service starts this next to
# lifeguard, which init started (busybox's, or systemd on the systemd
# board).  The first low reading must drop the page
# cache, the second restart the board.  This script does not see the
# restart: lifeguard's signals to every process end it first.  The console
# log does, and board/tests/lifeguard-restart-check reads it once QEMU has
# ended.
#
# The timed rule has a boot of its own, board/tests/lifeguard-timed.sh:
# under --icount the hour of uptime it waits for passes in minutes.
. /usr/share/board/tests/lib.sh
T_SUITE="lifeguard restart"
echo "== $T_SUITE"

FILL=/run/fill
CLEAN_KB=4096	# page cache that drop_caches can free
# The fill holds free memory between 3/4 of this and this: well under
# 1 MiB, as freed pages come back to the free count in batches (some
# 360 kB at once under the 6.1 board's KASAN), and far enough above the
# min watermark (256 kB) for the few processes this script starts while
# memory is low: going under it wakes the OOM killer.
BELOW_KB=640

# meminfo FIELD: its value in kB, into $kb.  Shell builtins only, without
# a subshell, so that reading it takes no memory.
meminfo() {
	while read -r _name kb _unit; do
		[ "$_name" = "$1:" ] && return
	done </proc/meminfo
	kb=
}

# The zone's watermarks, in kB.
watermarks() {
	awk '/^Node .* zone +Normal/ { z = 1 } z && $1 ~ /^(min|low|high)$/ { printf "%s %d kB ", $1, $2 * 4 }
		z && /managed/ { exit }' /proc/zoneinfo
}

# fill: take free memory below BELOW_KB; the filler holds it there until
# lifeguard's signals end it.
fill() {
	: >/tmp/fill.out
	board-mem fill $FILL/used $BELOW_KB >/tmp/fill.out &
	filler=$!
	_i=0
	until read -r _filled </tmp/fill.out; do
		_i=$((_i + 1))
		[ $_i -le 1200 ] || { fail "the fill did not end"; return; }
		sleep 0.1
	done
	echo "  figure: $_filled after the fill"
}

. /usr/share/board/tests/lifeguard-log.sh

tcase "lifeguard and kicker run, out of the OOM killer's reach"
for p in lifeguard kicker; do
	pid=$(pidof $p)
	[ -n "$pid" ] || fail "$p is not running"
	expect_eq "$p's oom_score_adj" "$(cat /proc/$pid/oom_score_adj)" -1000
done
lifeguard=$(pidof lifeguard)

tcase "the settings of docs/examples take the reserve below 1 MiB"
echo "  figure: defaults: vm.min_free_kbytes $(cat /proc/sys/vm/min_free_kbytes)," \
	"vm.watermark_boost_factor $(cat /proc/sys/vm/watermark_boost_factor); $(watermarks)"
sysctl -q -p /usr/share/board/examples/lifeguard-memory.conf
expect_eq vm.min_free_kbytes "$(cat /proc/sys/vm/min_free_kbytes)" 256
expect_eq vm.watermark_boost_factor "$(cat /proc/sys/vm/watermark_boost_factor)" 0
meminfo MemTotal
echo "  figure: with the settings: $(watermarks); MemTotal $kb kB"
# A reading with memory to spare starts lifeguard's 120 s wait afresh, so
# that none of its own readings falls among the two this script asks for.
kill -USR1 $lifeguard

tcase "the first low reading drops the page cache"
mkdir -p $FILL
mount -t tmpfs -o size=200m fill $FILL
board-mem clean $FILL/clean $CLEAN_KB || fail "no clean page cache made"
clean_kb=$(board-mem resident $FILL/clean)
log_mark
fill
meminfo MemFree
echo "  figure: MemFree $kb kB as lifeguard is woken"
kill -USR1 $lifeguard
# Nothing more runs here until the drop has given memory back.
sleep 2
wait_for 'log_since | grep -q "^6 sh ([0-9]*): drop_caches: 1$"' 100 ||
	fail "lifeguard did not drop the page cache"
left_kb=$(board-mem resident $FILL/clean)
echo "  figure: the clean file: $clean_kb kB in the page cache before the drop, $left_kb kB after"
[ "$clean_kb" -ge $((CLEAN_KB * 9 / 10)) ] || fail "only $clean_kb kB of the clean file was in the page cache"
[ "$left_kb" -le $((CLEAN_KB / 10)) ] || fail "$left_kb kB of the clean file outlived the drop"
expect_no_log "Free RAM too low"

tcase "free memory is below 1 MiB again for the second reading"
# The filler takes back what the drop freed.
wait_for 'meminfo MemFree; [ "$kb" -lt $BELOW_KB ]' 100 ||
	fail "free memory stayed at $kb kB after the drop"
meminfo MemFree
echo "  figure: MemFree $kb kB as lifeguard is woken"
[ "$kb" -lt 1024 ] || fail "MemFree is $kb kB"
case_close
echo "-- $T_SUITE: $T_PASSED cases passed, $T_FAILED failed before the second reading"
if [ "$T_FAILED" != 0 ]; then
	echo "lifeguard restart: FAILED before the second reading"
	reboot -f
fi
echo "lifeguard restart: second reading now"
kill -USR1 $lifeguard
# lifeguard's SIGTERM ends this.
sleep 60
echo "lifeguard restart: still running 60 s after the second reading"
