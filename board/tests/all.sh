#!/bin/sh
# all.sh: every suite of the emulated board, one after another, then the
# whole run's kernel log: no lockdep, kmemleak, KASAN, UBSAN, BUG or
# WARNING report from boot to the end, with kmemleak scanned last.  The
# log is read after each suite, so that a report cannot be lost to the
# ring buffer.  BOARD_SUITES, when set, names the suites to run in place
# of all of them (board/tests/fault.sh sets it empty).
#
# The whole boot is one KTAP run: each suite a subtest, indented, and the
# kernel-log check the last test.  board/ktap-report reads it on the host
# with the kernel's KTAP parser.
. /usr/share/board/tests/lib.sh

reports=/tmp/kernel-reports
lost=/tmp/kernel-lost
: >$reports
: >$lost

# The records since the last scan that report a fault, into $reports;
# records lost to the ring buffer before they were read, into $lost.  Fd 8
# holds the place in the log from one scan to the next.
exec 8</dev/kmsg
scan_log() {
	$IO kmsg-read 8 >/tmp/kmsg.part 2>>$lost
	grep -E -A30 "$SPLAT" /tmp/kmsg.part >>$reports
}

# The kernel-log check, the last test.
log_check() {
	KTAP_INDENT="  "
	suite_begin "kernel log"
	tcase "kmemleak finds nothing unreferenced"
	if leaks=$(kmemleak_scan); then
		[ -z "$leaks" ] || {
			fail "kmemleak reports:"
			printf '%s\n' "$leaks" | head -60 | while IFS= read -r _l; do diag "$_l"; done
		}
	else
		fail "no $DBG/kmemleak"
	fi
	tcase "no lockdep, KASAN, UBSAN, BUG, WARNING or other fault report since boot"
	scan_log
	while read -r _w _b seq; do
		fail "kernel log records before $seq were lost before they were read"
	done <$lost
	if [ -s $reports ]; then
		fail "fault reports in the kernel log:"
		head -150 $reports | while IFS= read -r _l; do diag "| $_l"; done
	fi
	suite_end
}

# result N NAME STATUS: the line of test N, by its exit status, as
# kselftest's runner writes it: 4 (KSFT_SKIP) is a skip, whose reason the
# suite's own plan line gives.
result() {
	case $3 in
	0) ktap "ok $1 $2"; passed=$((passed + 1)) ;;
	4) ktap "ok $1 $2 # SKIP"; skipped=$((skipped + 1)) ;;
	*) ktap "not ok $1 $2"; failed=$((failed + 1)) ;;
	esac
}

# FORKS, the processes started since boot; UPTIME, in centiseconds.
counters() {
	while read -r _k _v _; do
		[ "$_k" != processes ] || FORKS=$_v
	done </proc/stat
	read -r _up _ </proc/uptime
	_up=${_up%.*}${_up#*.}
	while :; do
		case $_up in 0?*) _up=${_up#0} ;; *) break ;; esac
	done
	UPTIME=$_up
}

set -- ${BOARD_SUITES-/usr/share/board/tests/[0-9][0-9]-*.sh}
ktap "KTAP version 1"
ktap "1..$(($# + 1))"
scan_log
n=0 passed=0 failed=0 skipped=0
for t; do
	n=$((n + 1))
	name=${t##*/}
	counters
	forks=$FORKS began=$UPTIME
	KTAP_INDENT="  " sh "$t" 8<&-
	status=$?
	counters
	diag "${name%.sh}: $((FORKS - forks)) processes, $(((UPTIME - began) / 100)).$(((UPTIME - began) % 100 / 10)) s"
	result $n "${name%.sh}" $status
	scan_log
done
(log_check)
result $((n + 1)) "kernel log" $?

ktap "# Totals: pass:$passed fail:$failed xfail:0 xpass:0 skip:$skipped error:0"
if [ "$failed" != 0 ]; then
	diag "the end of the kernel log:"
	dmesg | tail -100
fi
[ "$failed" = 0 ]
