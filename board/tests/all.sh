#!/bin/sh
# all.sh: every suite of the emulated board, one after another, then the
# whole run's kernel log: no lockdep, kmemleak, KASAN, UBSAN, BUG or
# WARNING report from boot to the end, with kmemleak scanned last.  The
# log is read after each suite, so that a report cannot be lost to the
# ring buffer.  BOARD_SUITES, when set, names the suites to run in place
# of all of them (board/tests/fault.sh sets it empty).
. /usr/share/board/tests/lib.sh

passed=0 failed=0 skipped=0
reports=/tmp/kernel-reports
lost=
: >$reports

# Records since $1 that report a fault, into $reports; note lost records.
scan_log() {
	$IO kmsg "$1" >/tmp/kmsg.part
	first=$(head -n 1 /tmp/kmsg.part | cut -d' ' -f1)
	[ -z "$first" ] || [ "$first" = $(($1 + 1)) ] || [ "$1" = 0 ] ||
		lost="$lost $(($1 + 1))-$((first - 1))"
	grep -E -A30 "$SPLAT" /tmp/kmsg.part >>$reports
	next=$(tail -n 1 /tmp/kmsg.part | cut -d' ' -f1)
	seen=${next:-$1}
}

seen=0
scan_log 0
for t in ${BOARD_SUITES-/usr/share/board/tests/[0-9][0-9]-*.sh}; do
	sh "$t"
	case $? in
	0) passed=$((passed + 1)) ;;
	77) skipped=$((skipped + 1)) ;;
	*) failed=$((failed + 1)); echo "!! ${t##*/} failed" ;;
	esac
	scan_log $seen
done

echo "== kernel log"
T_SUITE="kernel log"
tcase "1 kmemleak finds nothing unreferenced"
if leaks=$(kmemleak_scan); then
	[ -z "$leaks" ] || { fail "kmemleak reports:"; echo "$leaks" | head -60; }
else
	fail "no $DBG/kmemleak"
fi
tcase "2 no lockdep, KASAN, UBSAN, BUG, WARNING or other fault report since boot"
scan_log $seen
[ -z "$lost" ] || fail "kernel log records$lost were lost before they were read"
if [ -s $reports ]; then
	fail "fault reports in the kernel log:"
	head -150 $reports | sed 's/^/        | /'
fi
case_close
[ "$T_FAILED" = 0 ] && passed=$((passed + 1)) || failed=$((failed + 1))

echo "board: $passed passed, $failed failed, $skipped skipped"
if [ "$failed" != 0 ]; then
	echo "== end of the kernel log"
	dmesg | tail -100
fi
[ "$failed" = 0 ]
