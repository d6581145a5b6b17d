# Helpers of the systemd board's suite, over the board's own
# (board/tests/lib.sh: fail, wait_for): each boot reports its cases as
# result lines by name ("ok NAME what" / "not ok NAME what"), which
# board/systemd/check gathers into one KTAP report, numbering them in the
# order of its list of cases.
. /usr/share/board/tests/lib.sh

# ktap_case "NAME what": open the case NAME (one of board/systemd/check's).
ktap_case() {
	ktap_close
	T_CASE=$1
	T_BAD=0
}

ktap_close() {
	[ -n "$T_CASE" ] || return 0
	if [ "$T_BAD" = 0 ]; then
		echo "ok $T_CASE"
	else
		echo "not ok $T_CASE"
		T_FAILED=$((T_FAILED + 1))
	fi
	T_CASE=
}

# kicker's stamps by the system's monotonic clock, in seconds.
kicker_stamps() {
	journalctl -t kicker -o short-monotonic --no-pager -q |
		sed -n 's/^\[ *\([0-9]*\.[0-9]*\)\] .*Tickling watchdog\. Time remaining was [0-9]*$/\1/p'
}

# units_up UNIT...: wait for the boot's start-up jobs, then each UNIT
# must be active and never restarted.
units_up() {
	wait_for '[ "$(systemctl is-system-running)" != starting ]' 600 || fail "the system is still starting"
	echo "# system: $(systemctl is-system-running); failed units: $(systemctl --failed --no-legend --plain | wc -l)"
	for _u; do
		_state=$(systemctl is-active $_u.service)
		[ "$_state" = active ] || fail "$_u.service is $_state"
		_restarts=$(systemctl show -P NRestarts $_u.service)
		[ "$_restarts" = 0 ] || fail "$_u.service restarted $_restarts times"
	done
}
