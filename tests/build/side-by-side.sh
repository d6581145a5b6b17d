#!/bin/bash
# side-by-side.sh [--no-systemd]: boots of one checkout started together,
# as from terminals of their own: three `make run SCRIPT=`, a `make
# board-suite SUITE=40-trivane3` and a `make run-systemd SCRIPT=` (not
# with --no-systemd).  Each must pass, show its own script's words and no
# other's, and leave no file of its own behind.  The builds are part of
# it: each run packs the board again.  Several minutes; not in make check.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
systemd=yes
[ "${1:-}" != --no-systemd ] || { systemd=no; shift; }
[ $# = 0 ] || { sed -n '2,7s/^# \{0,1\}//p' "$0" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board=$top/build/board

# Each run in its own make, as if typed in a terminal of its own.
start() {	# name make-argument...
	local name=$1
	shift
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C "$top" JOBS=2 "$@" \
		>"$work/$name.out" 2>&1 &
	pids[$name]=$!
}
# A script of its own for each run, that says which it is.
script() {	# name
	printf '#!/bin/sh\necho "side-by-side: run %s on $(uname -r)"\n' "$1" >"$work/$1.sh"
	echo "$work/$1.sh"
}

declare -A pids
runs="run-1 run-2 run-3"
[ $systemd = no ] || runs="$runs systemd"
for r in $runs; do
	case $r in
	systemd) start $r run-systemd SCRIPT="$(script $r)" ;;
	*) start $r run SCRIPT="$(script $r)" ;;
	esac
done
start suite board-suite SUITE=40-trivane3

failed=0
fail() {	# name why
	echo "FAIL $1: $2; its end:"
	tail -30 "$work/$1.out" | sed 's/^/    | /'
	failed=1
}
for name in $runs suite; do
	wait "${pids[$name]}"
	status=$?
	if [ $status != 0 ]; then
		fail "$name" "make ended with status $status"
		continue
	fi
	case $name in
	suite)
		grep -Eq '^ *ok [0-9]+ 40-trivane3' "$board/linux-5.10/suite.log" 2>/dev/null ||
			{ fail "$name" "its console log, suite.log once passed, shows no 40-trivane3 that passed"; continue; } ;;
	*)
		words=$(grep -o 'side-by-side: run [a-z0-9-]*' "$work/$name.out" | sort -u)
		[ "$words" = "side-by-side: run $name" ] ||
			{ fail "$name" "its output shows '${words//$'\n'/, }', not its own script's words alone"; continue; } ;;
	esac
	echo "ok   $name"
done

# A run's own files go with it.
left=$(find "$board" \( -name 'run-*.qcow2' -o -name 'suite-*.log' -o -name 'suite-*.sh' \) 2>/dev/null)
[ -z "$left" ] || { echo "FAIL: runs left files of their own: $left"; failed=1; }
[ $failed = 0 ] && echo "side-by-side: $(echo $runs | wc -w) runs and a board suite, started together, passed"
exit $failed
