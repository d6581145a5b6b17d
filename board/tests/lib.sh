# lib.sh: helpers of the tests that run inside the emulated board.
#
# A suite sources this file, calls `suite MODULE` (or `suite_begin NAME`
# for one that needs no module), then runs its cases: `tcase "what"` opens
# the next case, which the frame numbers, the expect_* helpers check, and
# `suite_end` reports and exits with kselftest's statuses: 0 (all passed),
# 1 (a case failed) or 4, KSFT_SKIP (the module's source is not yet in
# the tree).  Texts are compared exactly, with board-io's escapes: \n, \r,
# \t, \\, \xHH.
#
# The output is KTAP version 1, as the kernel's
# Documentation/dev-tools/ktap.rst has it and its own parser,
# tools/testing/kunit/kunit.py, reads it (board/ktap-report runs that on
# the host): "KTAP version 1", the plan "1..N", "ok N what" or "not ok N
# what" per case with its failures before it as "# " lines, "# SKIP" after
# a case that did not apply, and kselftest's "# Totals:" line.  kselftest
# itself still opens with the older "TAP version 13", which the parser
# takes as well; its statuses and its totals are the ones kept here.
# all.sh runs each suite as a subtest: KTAP_INDENT indents its lines.
#
# A process costs about 70 ms on the checking kernel's board: the helpers
# use the shell's builtins wherever no process is needed.

IO=board-io
DBG=/sys/kernel/debug
I2C_DBG=$DBG/board-i2c
TRACING=/sys/kernel/tracing
PLATFORM=/sys/bus/platform
I2C=/sys/bus/i2c
NL='
'

T_PASSED=0
T_FAILED=0
T_SKIPPED=0
T_NUM=0
T_CASE=
T_BAD=0
KTAP_INDENT=${KTAP_INDENT-}

# ---- cases ---------------------------------------------------------------

ktap() {
	printf '%s%s\n' "$KTAP_INDENT" "$*"
}

# Each line of the text as a KTAP diagnostic.
diag() {
	_dr=$*
	while :; do
		printf '%s# %s\n' "$KTAP_INDENT" "${_dr%%"$NL"*}"
		case $_dr in
		*"$NL"*) _dr=${_dr#*"$NL"} ;;
		*) break ;;
		esac
	done
}

fail() {
	diag "FAIL: $*"
	T_BAD=1
}

# skip REASON: the case does not apply here, for REASON.
skip() {
	T_SKIP=$*
}

case_close() {
	[ -n "$T_CASE" ] || return 0
	if [ "$T_BAD" = 0 ] && [ -n "$T_SKIP" ]; then
		ktap "ok $T_NUM $T_CASE # SKIP $T_SKIP"
		T_SKIPPED=$((T_SKIPPED + 1))
	elif [ "$T_BAD" = 0 ]; then
		ktap "ok $T_NUM $T_CASE"
		T_PASSED=$((T_PASSED + 1))
	else
		ktap "not ok $T_NUM $T_CASE"
		T_FAILED=$((T_FAILED + 1))
	fi
	T_CASE=
}

# tcase "what": the next case, numbered in the order the cases run.
tcase() {
	case_close
	T_NUM=$((T_NUM + 1))
	T_CASE=$1
	T_BAD=0
	T_SKIP=
	log_mark
}

# suite_begin NAME [PLAN]: the frame of a suite.  Unless PLAN is given, a
# counting pass over the suite's file makes the plan before the first
# case runs: a case for each command line that tcase begins.  A tcase run
# more than once (in a loop, a function called twice) is counted once,
# and suite_end fails the suite on the plan it did not meet: such a suite
# counts its own PLAN (board/soak/soak.sh).
suite_begin() {
	T_SUITE=$1
	T_PLAN=${2-}
	if [ -z "$T_PLAN" ]; then
		T_PLAN=0
		while read -r _sw _; do
			[ "$_sw" != tcase ] || T_PLAN=$((T_PLAN + 1))
		done <"$0"
	fi
	ktap "KTAP version 1"
	ktap "1..$T_PLAN"
	diag "$T_SUITE"
}

# suite MODULE: start the suite of a board module, or skip it when the
# module was not built because its source is not in the tree yet.
suite() {
	T_MODULE=$1
	T_BANKS=$(banks_now)
	lines_parse
	read -r _rel </proc/sys/kernel/osrelease
	_dep=
	while IFS=: read -r _ko _; do
		case $_ko in */"$1".ko) _dep=1; break ;; esac
	done </lib/modules/$_rel/modules.dep
	if [ -z "$_dep" ]; then
		ktap "KTAP version 1"
		if grep -qx "$1" /etc/board/expected; then
			ktap "1..1"
			diag "FAIL: $1: its source is in the tree but the module is not on the board"
			ktap "not ok 1 $1 is on the board"
			exit 1
		fi
		ktap "1..0 # SKIP $1: not yet present"
		exit 4
	fi
	suite_begin "$1"
}

suite_end() {
	case_close
	[ "$T_NUM" = "$T_PLAN" ] || diag "FAIL: $T_NUM cases ran, the plan is $T_PLAN"
	ktap "# Totals: pass:$T_PASSED fail:$T_FAILED xfail:0 xpass:0 skip:$T_SKIPPED error:0"
	[ "$T_FAILED" = 0 ] && [ "$T_NUM" = "$T_PLAN" ]
	exit $?
}

# ---- files ---------------------------------------------------------------

expect_eq() {	# what got want
	[ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

expect_read() {	# file text
	_got=$($IO read "$1")
	[ "$_got" = "ok $2" ] || fail "read $1: got '$_got', want 'ok $2'"
}

expect_read_error() {	# file errno-name
	_got=$($IO read "$1")
	[ "$_got" = "error $2" ] || fail "read $1: got '$_got', want 'error $2'"
}

expect_write() {	# file text
	_got=$($IO write "$1" "$2")
	[ "$_got" = ok ] || fail "write '$2' to $1: got '$_got', want ok"
}

expect_write_error() {	# file text errno-name
	_got=$($IO write "$1" "$2")
	[ "$_got" = "error $3" ] || fail "write '$2' to $1: got '$_got', want 'error $3'"
}

# The sysfs layer refuses to open a file for what it has no handler for.
expect_no_read() {
	_got=$($IO read "$1")
	[ "$_got" = "error open EACCES" ] || fail "open $1 for reading: got '$_got', want EACCES"
}

expect_no_write() {
	_got=$($IO write "$1" x)
	[ "$_got" = "error open EACCES" ] || fail "open $1 for writing: got '$_got', want EACCES"
}

# expect_files DIR "NAME MODE ...": the attribute files, their modes, and
# no other regular file than the driver core's own.
expect_files() {
	_dir=$1
	set -- $2
	_want=
	while [ $# -ge 2 ]; do
		if [ ! -f "$_dir/$1" ]; then
			fail "$_dir/$1 is missing"
		else
			expect_eq "mode of $_dir/$1" "$(stat -c %a "$_dir/$1")" "$2"
		fi
		_want="$_want $1"
		shift 2
	done
	for _f in "$_dir"/*; do
		[ -f "$_f" ] && [ ! -L "$_f" ] || continue
		_n=${_f##*/}
		case " $_want driver_override modalias uevent name waiting_for_supplier " in
		*" $_n "*) ;;
		*) fail "unexpected file $_f" ;;
		esac
	done
}

# ---- kernel log ----------------------------------------------------------

# kmemleak_scan: prints what kmemleak finds unreferenced now; fails when
# the kernel has no kmemleak.
kmemleak_scan() {
	[ -w $DBG/kmemleak ] || return 1
	# Objects younger than five seconds are not reported yet.
	echo scan >$DBG/kmemleak
	sleep 6
	echo scan >$DBG/kmemleak
	cat $DBG/kmemleak
}

# The records of the kernel log since the mark: fd 9 holds /dev/kmsg open,
# its place in the log is the mark, and log_fetch appends what came since
# to T_LOG, as "SEQ LEVEL TEXT".  The place and the file belong to no
# shell, so a mark or a read in a subshell counts as well.
T_LOG=/tmp/kmsg.case.$$
# A program a suite leaves running (a daemon, a blocked logger) is started
# with 9<&-: held open there, the descriptor slowed kicker's passes on the
# 6.1 board past their bound.
exec 9</dev/kmsg

log_mark() {
	$IO kmsg-mark 9
	: >"$T_LOG"
}

log_fetch() {
	$IO kmsg-read 9 >>"$T_LOG"
}

# Records since the mark, as "LEVEL TEXT" (the text as /dev/kmsg has it).
log_since() {
	log_fetch
	while IFS= read -r _rec; do
		printf '%s\n' "${_rec#* }"
	done <"$T_LOG"
}

# log_count "LEVEL TEXT": LOG_N, the records since the mark that are it.
log_count() {
	log_fetch
	LOG_N=0
	while IFS= read -r _rec; do
		[ "${_rec#* }" != "$1" ] || LOG_N=$((LOG_N + 1))
	done <"$T_LOG"
}

expect_log() {	# level text
	log_count "$1 $2"
	[ "$LOG_N" != 0 ] || {
		fail "no kernel log line '$1 $2'; since the case began:"
		while IFS= read -r _rec; do diag "  | ${_rec#* }"; done <"$T_LOG"
	}
}

expect_log_count() {	# count level text
	log_count "$2 $3"
	expect_eq "count of log line '$2 $3'" "$LOG_N" "$1"
}

# Nothing logged since the mark whose text contains the given string.
expect_no_log() {
	log_fetch
	_lines=
	while IFS= read -r _rec; do
		case ${_rec#* } in *"$1"*) _lines="$_lines${_lines:+$NL}${_rec#* }" ;; esac
	done <"$T_LOG"
	[ -z "$_lines" ] || fail "unexpected kernel log: $_lines"
}

# Reports of faults found by the kernel's checkers.  KASAN's begin with
# "BUG: KASAN:", UBSAN's with "UBSAN:" (between lines of "=").
SPLAT='BUG:|UBSAN:|WARNING:|INFO: |Oops|Unable to handle kernel|Internal error|ODEBUG:|list_add corruption|list_del corruption|circular locking|possible recursive locking|inconsistent lock state|suspected memory leak|sleeping function called from invalid context|scheduling while atomic|cut here'

# ---- lines ---------------------------------------------------------------

# Every simulated line: name, bank label, offset, active low (1) or high,
# as board/board-wiring read them from the compiled device tree (board.dtb,
# built from board/board.dts).
LINES=
while IFS= read -r _l; do LINES="$LINES$_l$NL"; done </etc/board/lines

# "label chip base" for every simulated bank, from the GPIO debugfs file.
banks() {
	[ -n "$T_BANKS" ] || T_BANKS=$(banks_now)
	echo "$T_BANKS"
}

banks_now() {
	sed -n 's/^\(gpiochip[0-9]*\): GPIOs \([0-9]*\)-[0-9]*, parent: platform\/gpio-sim, \([^,:]*\).*/\3 \1 \2/p' \
		$DBG/gpio
}

# The table and the banks, once: LN_<module>__<line> holds "SIM GPIO LOW"
# for each line of LINES whose bank is there, "- BANK" for the others.
lines_parse() {
	[ -n "$T_BANKS" ] || T_BANKS=$(banks_now)
	while read -r _lpn _lpb _lpo _lpl; do
		[ -n "$_lpn" ] || continue
		_lpr="- $_lpb"
		while read -r _lpa _lpc _lps; do
			[ "$_lpa" != "$_lpb" ] ||
				_lpr="/sys/devices/platform/gpio-sim/$_lpc/sim_gpio$_lpo $((_lps + _lpo)) $_lpl"
		done <<EOF
$T_BANKS
EOF
		eval "LN_${_lpn%%.*}__${_lpn#*.}=\$_lpr"
	done <<EOF
$LINES
EOF
	T_LINES_PARSED=1
}

# line NAME: set L_SIM (its gpio-sim directory), L_GPIO (global number)
# and L_LOW (1 when active low).
line() {
	[ -n "${T_LINES_PARSED-}" ] || lines_parse
	case $1 in
	*[!a-z0-9_.]* | *.*.*) _lr= ;;
	*.*) eval "_lr=\${LN_${1%%.*}__${1#*.}-}" ;;
	*) _lr= ;;
	esac
	case $_lr in
	'') fail "no line $1 in the table"; return 1 ;;
	'- '*) fail "no gpio-sim bank ${_lr#- }"; return 1 ;;
	esac
	set -- $_lr
	L_SIM=$1 L_GPIO=$2 L_LOW=$3
}

# The logical level of a line, from the physical level gpio-sim shows, in
# LEVEL.
level_of() {
	line "$1" || return 1
	read -r LEVEL <"$L_SIM/value"
	LEVEL=$((LEVEL ^ L_LOW))
}

level() {
	level_of "$1" && echo "$LEVEL"
}

expect_level() {	# name logical-level
	level_of "$1" && expect_eq "level of $1" "$LEVEL" "$2"
}

# Drive an input to a logical level through its pull.
drive() {	# name logical-level
	line "$1" || return 1
	if [ $(($2 ^ L_LOW)) = 1 ]; then
		echo pull-up >"$L_SIM/pull"
	else
		echo pull-down >"$L_SIM/pull"
	fi
}

# ---- gpio trace ----------------------------------------------------------

trace_begin() {
	echo 0 >$TRACING/tracing_on
	echo >$TRACING/trace
	echo 1 >$TRACING/events/gpio/gpio_value/enable
	echo 1 >$TRACING/tracing_on
}

# trace_sets NAME...: the values set on these lines since trace_begin, in
# order, as "name=logical" words on one line, names without their bank.
trace_sets() {
	_map=
	for _n; do
		line "$_n" || return 1
		_map="$_map $L_GPIO:$_n:$L_LOW"
	done
	awk -v map="$_map" '
		BEGIN { n = split(map, m, " ");
			for (i = 1; i <= n; i++) { split(m[i], f, ":"); name[f[1]] = f[2]; low[f[1]] = f[3] } }
		/gpio_value: / {
			for (i = 1; i <= NF; i++) if ($i == "gpio_value:") break
			g = $(i + 1); if ($(i + 2) != "set" || !(g in name)) next
			v = $(i + 3); if (low[g]) v = 1 - v
			n = name[g]; sub(/^[^.]*\./, "", n)
			out = out (out == "" ? "" : " ") n "=" v }
		END { print out }' $TRACING/trace
}

expect_trace() {	# "name=v ..." names...
	_want=$1
	shift
	expect_eq "line writes" "$(trace_sets "$@")" "$_want"
}

# ---- drivers and devices -------------------------------------------------

# Bind or unbind a device through its driver's files.
unbind() {	# bus driver device
	echo "$3" >/sys/bus/$1/drivers/$2/unbind
}

bind() {	# bus driver device
	echo "$3" >/sys/bus/$1/drivers/$2/bind
}

expect_bound() {	# bus driver device
	[ -e "/sys/bus/$1/drivers/$2/$3" ] || fail "$3 is not bound to $2"
}

expect_unbound() {	# bus device
	[ ! -e "/sys/bus/$1/devices/$2/driver" ] || fail "$2 is still bound"
}

# has_line FILE TEXT: a line of FILE, which may not be there yet, holds TEXT.
has_line() {
	[ -e "$1" ] || return 1
	while IFS= read -r _hl; do
		case $_hl in *"$2"*) return 0 ;; esac
	done <"$1"
	return 1
}

# Wait up to $2 tenths of a second for the command $1 to succeed; a
# guard against a hang, not a measure of speed.
wait_for() {
	_i=0
	while ! eval "$1"; do
		_i=$((_i + 1))
		[ "$_i" -le "$2" ] || return 1
		sleep 0.1
	done
}

# ---- the GNSS receiver ----------------------------------------------------

# gnss_drain FILE: read FILE, a dump_message, until it holds no sentence.
gnss_drain() {
	while :; do
		$IO read "$1" >/tmp/gnss.$$
		IFS= read -r _gd </tmp/gnss.$$
		case $_gd in 'ok '*) ;; *) break ;; esac
	done
}

# ---- the line drivers' suites ---------------------------------------------

# line_suite MODULE DRIVER NODE: the suite of a platform driver of lines,
# bound to the node NODE, all lines wired, and NODE-bare, none: sets DRV,
# FULL and BARE (their folders), and P and PB, their log prefixes, and
# reads the driver's description (line_desc).
line_suite() {
	suite "$1"
	DRV=$2
	FULL=$PLATFORM/devices/$3
	BARE=$PLATFORM/devices/$3-bare
	P="$2 $3:"
	PB="$2 $3-bare:"
	T_NODES="$3 $3-bare"
	line_desc "$1"
}

# line_desc MODULE: the driver's description, tests/<module>/line_driver.table
# as board/board-etc copies it to /etc/board/<module>.lines (fields split by
# "|", no blanks around them), in the forms the suites use:
#   BANK               the bank of its lines
#   BANNER, CREATED    the probe's two messages, without their newline
#   FILES              "name mode ..." of every file, as expect_files takes them
#   INPUTS, OUTPUTS    the rows (below) of the read-only files of a line and
#                      of the files that set one line with a word; POWER
#                      those of the power files
#   OUT_ATTRS          the files that set one line with a word
#   OUT_LINES, IN_LINES  <bank>.<line> of every output and every input
#   PROBED, REMOVED    "line=0 ..." of the outputs, in probe and remove order
# and WORDS_<file>, the words of each writable file: "on off".
line_desc() {
	BANK= BANNER= CREATED= FILES= INPUTS= OUTPUTS= POWER= OUT_ATTRS=
	OUT_LINES= IN_LINES= PROBED= REMOVED= T_OUTS= T_INS= T_WRITABLE=
	while IFS='|' read -r _k _a _b _c _d _e _f _g _h _i _j; do
		case $_k in
		probe) BANNER=${_a%'\n'} CREATED=${_b%'\n'} ;;
		bank) BANK=$_a ;;
		line) [ "$_b" = out ] && T_OUTS="$T_OUTS $_a" || T_INS="$T_INS $_a" ;;
		file)
			FILES="$FILES $_a ${_b#0}"
			[ "$_h" != - ] || _h=
			[ "$_i" != - ] || _i=
			[ "$_j" != - ] || _j=
			case $_c in
			-) [ "$_d" != word ] || INPUTS="$INPUTS$_a|$_e$NL" ;;
			word) OUTPUTS="$OUTPUTS$_a|$_e|$_h|$_i|$_j$NL" OUT_ATTRS="$OUT_ATTRS $_a" ;;
			power) POWER="$POWER$_a|$_e|$_h|$_i|$_j$NL" ;;
			esac
			[ "$_f" = - ] || { eval "WORDS_$_a='${_f%/*} ${_f#*/}'"; T_WRITABLE="$T_WRITABLE $_a"; } ;;
		remove) for _r in $_a; do REMOVED="$REMOVED $_r=0"; done ;;
		esac
	done </etc/board/$1.lines
	for _r in $T_OUTS; do OUT_LINES="$OUT_LINES $BANK.$_r" PROBED="$PROBED $_r=0"; done
	for _r in $T_INS; do IN_LINES="$IN_LINES $BANK.$_r"; done
	FILES=${FILES# } OUT_ATTRS=${OUT_ATTRS# } OUT_LINES=${OUT_LINES# } IN_LINES=${IN_LINES# }
	PROBED=${PROBED# } REMOVED=${REMOVED# }
	# Without it no case can run.
	[ -n "$BANK" ] && [ -n "$FILES" ] || { diag "FAIL: no description of $1 in /etc/board/$1.lines"; exit 1; }
}

# outputs_taking WORD: ROWS, the rows of OUTPUTS whose files take WORD.
outputs_taking() {
	ROWS=
	while IFS='|' read -r _ot _rest; do
		[ -n "$_ot" ] || continue
		eval "_ow=\$WORDS_$_ot"
		[ "${_ow% *}" != "$1" ] || ROWS="$ROWS$_ot|$_rest$NL"
	done <<EOF
$OUTPUTS
EOF
}

# outputs_off DIR: each writable file of DIR given its logical-0 word, as a
# suite's cleanup leaves them; nothing checked.
outputs_off() {
	for _of in $T_WRITABLE; do
		eval "_ow=\$WORDS_$_of"
		$IO write "$1/$_of" "${_ow#* }" >/dev/null
	done
}

# inputs_low: the inputs of the line files driven to logical 0.
inputs_low() {
	while IFS='|' read -r _ia _il; do
		[ -z "$_il" ] || drive "$BANK.$_il" 0
	done <<EOF
$INPUTS
EOF
}

# The module loaded and both nodes bound, as a suite's cleanup leaves them.
nodes_restore() {
	modprobe "$T_MODULE" 2>/dev/null
	for _d in $T_NODES; do
		[ -e "$PLATFORM/devices/$_d/driver" ] || bind platform "$DRV" "$_d" 2>/dev/null
	done
}

# ---- the control-line pattern ----------------------------------------------
#
# Rows, one a line, fields split by "|":
#   inputs:  attribute|line
#   outputs: attribute|line|invalid-word message|absent message after the
#            assert word|absent message after the deassert word
# Messages are printk formats in board-io escapes, "%s" for the text.

# The text /dev/kmsg shows for a message: the format with the written
# text in place of %s, one trailing newline dropped, others as \x0a.
kmsg_text() {	# format text
	case $1 in
	*%s*) _t="${1%%"%s"*}$2${1#*"%s"}" ;;
	*) _t=$1 ;;
	esac
	case $_t in *'\n') _t=${_t%'\n'} ;; esac
	replace "$_t" '\n' '\x0a'
	replace "$REPLACED" '\r' '\x0d'
	replace "$REPLACED" '\t' '\x09'
	KMSG_TEXT=$REPLACED
	echo "$KMSG_TEXT"
}

# replace TEXT FROM TO: REPLACED, TEXT with every FROM replaced by TO.
replace() {
	_rs=$1
	REPLACED=
	while :; do
		case $_rs in
		*"$2"*) REPLACED=$REPLACED${_rs%%"$2"*}$3; _rs=${_rs#*"$2"} ;;
		*) break ;;
		esac
	done
	REPLACED=$REPLACED$_rs
}

ctrl_inputs() {	# dir bank on-word off-word rows
	while IFS='|' read -r _attr _l; do
		[ -n "$_attr" ] || continue
		drive "$2.$_l" 1
		expect_read "$1/$_attr" "$3"
		drive "$2.$_l" 0
		expect_read "$1/$_attr" "$4"
	done <<EOF
$5
EOF
}

ctrl_outputs() {	# dir bank assert deassert on-word off-word rows
	while IFS='|' read -r _attr _l _rest; do
		[ -n "$_attr" ] || continue
		expect_write "$1/$_attr" "$3"
		expect_level "$2.$_l" 1
		expect_read "$1/$_attr" "$5"
		expect_write "$1/$_attr" "$3\n"
		expect_level "$2.$_l" 1
		expect_write "$1/$_attr" "$4\n"
		expect_level "$2.$_l" 0
		expect_read "$1/$_attr" "$6"
		expect_write "$1/$_attr" "$4"
		expect_level "$2.$_l" 0
	done <<EOF
$7
EOF
}

# Words that are not accepted: -EINVAL, the message, and the line keeps
# its value.  Blanks in the words are written as "_".
ctrl_invalid() {	# dir bank log-prefix assert deassert words rows
	while IFS='|' read -r _attr _l _msg _rest; do
		[ -n "$_attr" ] || continue
		expect_write "$1/$_attr" "$4"
		for _w in $6; do
			replace "$_w" _ ' '
			_w=$REPLACED
			log_mark
			expect_write_error "$1/$_attr" "$_w" EINVAL
			kmsg_text "$_msg" "$_w" >/dev/null
			expect_log 3 "$3 $KMSG_TEXT"
			expect_level "$2.$_l" 1
		done
		expect_write "$1/$_attr" "$5"
	done <<EOF
$7
EOF
}

# A node without lines: "unknown", the absent-line result for both
# words, and a wrong word refused as such before the line is looked at.
ctrl_absent() {	# dir log-prefix assert deassert errno rows
	while IFS='|' read -r _attr _l _msg _on _off; do
		[ -n "$_attr" ] || continue
		expect_read "$1/$_attr" unknown
		[ -n "$_msg" ] || continue
		log_mark
		expect_write_error "$1/$_attr" "$3" "$5"
		kmsg_text "$_on" "" >/dev/null
		expect_log 3 "$2 $KMSG_TEXT"
		log_mark
		expect_write_error "$1/$_attr" "$4\n" "$5"
		kmsg_text "$_off" "" >/dev/null
		expect_log 3 "$2 $KMSG_TEXT"
		log_mark
		expect_write_error "$1/$_attr" bogus EINVAL
		kmsg_text "$_msg" bogus >/dev/null
		expect_log 3 "$2 $KMSG_TEXT"
	done <<EOF
$6
EOF
}

# Letters in the other case: UC_x and LC_X.
for _p in aA bB cC dD eE fF gG hH iI jJ kK lL mM nN oO pP qQ rR sS tT uU vV wW xX yY zZ; do
	eval "UC_${_p%?}=${_p#?} LC_${_p#?}=${_p%?}"
done

# to_case UC|LC TEXT: CASED, TEXT in upper (UC) or lower (LC) case.
to_case() {
	_cs=$2
	CASED=
	while [ -n "$_cs" ]; do
		_cc=${_cs%"${_cs#?}"}
		_cs=${_cs#?}
		case $_cc in [a-zA-Z]) eval "_cc=\${$1_$_cc-\$_cc}" ;; esac
		CASED=$CASED$_cc
	done
}

# Misspellings of an accepted word: the other case, mixed case, blanks,
# a carriage return, two newlines, the shown word and another word.
bad_words() {	# word
	to_case UC "$1"
	_up=$CASED
	to_case LC "$1"
	_low=$CASED
	to_case UC "${_low%"${_low#?}"}"
	_mixed=$CASED${_low#?}
	[ "$_up" = "$1" ] && _other=$_low || _other=$_up
	echo "$_other\\n $_mixed $1_ _$1 $1\\r\\n $1\\n\\n ${1}ed x"
}
