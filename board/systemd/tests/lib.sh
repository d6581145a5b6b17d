# Helpers of the systemd board's suite, over the board's own
# (board/tests/lib.sh: fail, wait_for): each boot reports its cases as KTAP
# result lines ("ok N what" / "not ok N what"), which board/systemd/check
# gathers into one report, numbered across the boots.
. /usr/share/board/tests/lib.sh

# ktap_case "N what": open case N.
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
