# The systemd board as the device runs it: the installed units, kicker's
# lines in the journal across a restart of journald, the drivers bound by
# udev, and ifnudge against a real listener.
. /usr/share/board/systemd/lib.sh
UNITS="lifeguard kicker"

ktap_case "1 lifeguard.service and kicker.service are active, and systemd-analyze verify passes them"
wait_for '[ "$(systemctl is-system-running)" != starting ]' 600 || fail "the system is still starting"
echo "# system: $(systemctl is-system-running); failed units: $(systemctl --failed --no-legend --plain | wc -l)"
for u in $UNITS; do
	state=$(systemctl is-active $u.service)
	[ "$state" = active ] || fail "$u.service is $state"
	restarts=$(systemctl show -P NRestarts $u.service)
	[ "$restarts" = 0 ] || fail "$u.service restarted $restarts times"
	out=$(systemd-analyze verify /lib/systemd/system/$u.service 2>&1)
	status=$?
	[ $status = 0 ] && [ -z "$out" ] || fail "systemd-analyze verify $u.service: status $status: $out"
done
systemctl --failed --no-legend --plain | grep . && fail "failed units"

ktap_case "2 kicker's lines reach the journal every 15 s, none lost across a restart of journald"
# kicker's stamps by the system's monotonic clock, in seconds.
kicker_stamps() {
	journalctl -t kicker -o short-monotonic --no-pager -q |
		sed -n 's/^\[ *\([0-9]*\.[0-9]*\)\] .*Tickling watchdog\. Time remaining was [0-9]*$/\1/p'
}
wait_for '[ "$(kicker_stamps | wc -l)" -ge 2 ]' 300 || fail "kicker's lines do not reach the journal"
before=$(systemctl show -P MainPID systemd-journald.service)
systemctl restart systemd-journald.service
after=$(systemctl show -P MainPID systemd-journald.service)
[ "$before" != "$after" ] || fail "journald was not restarted (pid $before)"
restart_at=$(cut -d' ' -f1 /proc/uptime)
echo "# journald restarted at $restart_at s, with $(kicker_stamps | wc -l) lines of kicker in the journal"
# Three lines after the restart, the first of which may have waited for it.
wait_for '[ "$(kicker_stamps | awk -v r="$restart_at" '"'"'$1 > r + 0'"'"' | wc -l)" -ge 3 ]' 600 ||
	fail "fewer than 3 lines of kicker in the journal after journald's restart"
# The first line was written before journald ran, and stamped when it came
# up: the periods are judged from the second on.
kicker_stamps | awk -v restart="$restart_at" '
	NR == 1 { next }
	NR > 2 { d = $1 - last; printf "# period %d: %.2f s\n", NR - 2, d
		if (d < 14 || d > 16) { print "# FAIL: period " NR - 2 " took " d " s"; bad = 1 } }
	$1 > restart + 0 { after++ }
	{ last = $1 }
	END { if (after < 3) { print "# FAIL: fewer than 3 lines after the restart"; bad = 1 }; exit bad }' ||
	T_BAD=1
[ "$(systemctl show -P NRestarts kicker.service)" = 0 ] || fail "kicker restarted"

ktap_case "3 udev's coldplug loads and binds the six drivers and the test modules, with no modules-load.d"
for dir in /etc/modules-load.d /run/modules-load.d /usr/lib/modules-load.d /lib/modules-load.d; do
	[ -d $dir ] || continue
	listed=$(cat $dir/*.conf 2>/dev/null | grep -v '^[#;]' | grep .)
	[ -z "$listed" ] || fail "$dir lists modules: $listed"
done
while read -r module driver bus name dev bare; do
	case $module in '#'*) continue ;; esac
	grep -qx "$module" /etc/board/expected || continue
	[ -e /sys/bus/$bus/drivers/$driver/$dev ] || fail "$driver is not bound to $dev"
	echo "# $driver bound to $dev"
done </etc/board/boards
for m in board_i2c gpio_standin board_low_power; do
	[ -d /sys/module/$m ] || fail "test module $m is not loaded"
done
[ -e /sys/bus/i2c/devices/0-0027/low_power_mode ] || fail "no low_power_mode at 0-0027"

ktap_case "6 ifnudge sends W to a listener on /tmp/ifaceev"
rm -f /tmp/ifaceev
board-dgram listen /tmp/ifaceev 5000 >/tmp/listener &
listener=$!
wait_for "grep -qx bound /tmp/listener" 100 || fail "the listener did not bind"
out=$(ifnudge)
status=$?
[ $status = 0 ] || fail "ifnudge: exit status $status"
[ -z "$out" ] || fail "ifnudge printed: $out"
wait $listener
got=$(tr '\n' ' ' </tmp/listener)
[ "$got" = "bound 57 " ] || fail "the listener got: $got"
ktap_close
[ "$T_FAILED" = 0 ]
