#!/bin/bash
# ktap-report.sh: board/ktap-report, the kernel's KTAP parser over a board
# boot's console log, on small console logs of board/tests/all.sh's shape
# (tests/build/ktap/, cut from a 5.10 board's): a clean boot passes; a
# boot with a "not ok", one whose run goes past its plan, one whose suite
# stopped short of its plan, one with no KTAP at all (a kernel panic), and
# a clean log from a board that ended with a bad status all fail, each
# saying why.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
logs=$top/tests/build/ktap
failures=0
fail() { echo "ktap-report.sh: $*" >&2; failures=$((failures + 1)); }

# LOG|board status|ktap-report's status|a line it must print.  The
# parser itself passes short-plan.log (it stops at the plan, before the
# kernel-log check) and stopped-short.log (a suite planned 9 cases and ran
# 8): the report's own checks fail those.
cases='
good.log|0|0|ktap: Testing complete. Ran 11 tests: passed: 10, skipped: 1
not-ok.log|0|1|ktap: [FAILED] outputs follow ASSERT and DEASSERT, with or without a newline
short-plan.log|0|1|ktap: FAIL: 3 results, past the plan of 2
stopped-short.log|0|1|ktap: FAIL: the parser reports errors, which it lets pass: a plan not met, a result out of order
no-ktap.log|0|1|ktap: [ERROR] Test: <missing>: could not find any KTAP output!
good.log|1|1|ktap: FAIL: the board ended with status 1
'
while IFS='|' read -r log board want text; do
	[ -n "$log" ] || continue
	status=0
	got=$("$top/board/ktap-report" --status "$board" "$logs/$log" 2>&1) || status=$?
	[ "$status" = "$want" ] || fail "$log (board status $board): status $status, expected $want:$(printf '\n%s' "$got")"
	grep -qxF -- "$text" <<<"$got" || fail "$log (board status $board): no line '$text' in:$(printf '\n%s' "$got")"
done <<<"$cases"

[ "$failures" = 0 ] || { echo "ktap-report.sh: $failures cases FAILED" >&2; exit 1; }
echo "ktap-report: the kernel's parser passes a clean boot and fails a not ok, a short plan, a suite cut short, no KTAP and a bad status"
