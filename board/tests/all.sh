#!/bin/sh
# all.sh: every suite of the emulated board, one after another, then the
# whole run's kernel log: no lockdep, kmemleak, BUG or WARNING report
# from boot to the end, with kmemleak scanned last.
. /usr/share/board/tests/lib.sh

passed=0 failed=0 skipped=0
for t in /usr/share/board/tests/[0-9][0-9]-*.sh; do
	sh "$t"
	case $? in
	0) passed=$((passed + 1)) ;;
	77) skipped=$((skipped + 1)) ;;
	*) failed=$((failed + 1)); echo "!! ${t##*/} failed" ;;
	esac
done

echo "== kernel log"
T_SUITE="kernel log"
tcase "1 kmemleak finds nothing unreferenced"
if [ -w $DBG/kmemleak ]; then
	# Objects younger than five seconds are not reported yet.
	echo scan >$DBG/kmemleak
	sleep 6
	echo scan >$DBG/kmemleak
	leaks=$(cat $DBG/kmemleak)
	[ -z "$leaks" ] || { fail "kmemleak reports:"; echo "$leaks" | head -60; }
else
	fail "no $DBG/kmemleak"
fi
tcase "2 no lockdep, BUG, WARNING or other fault report since boot"
T_MARK=0
splats=$(log_since | grep -E "$SPLAT")
if [ -n "$splats" ]; then
	fail "fault reports in the kernel log:"
	log_since | grep -E -A30 "$SPLAT" | head -120 | sed 's/^/        | /'
fi
case_close
[ "$T_FAILED" = 0 ] && passed=$((passed + 1)) || failed=$((failed + 1))

echo "board suites: $passed passed, $failed failed, $skipped skipped"
if [ "$failed" != 0 ]; then
	echo "== kernel log of the run"
	dmesg | tail -200
fi
[ "$failed" = 0 ]
