# lib.sh: helpers of the tests that run inside the emulated board.
#
# A suite sources this file, calls `suite MODULE`, then runs numbered
# cases: `tcase "N what"` opens a case, the expect_* helpers check, and
# `suite_end` reports and exits 0 (all passed), 1 (a case failed) or 77
# (the module's source is not yet in the tree).  Texts are compared
# exactly, with board-io's escapes: \n, \r, \t, \\, \xHH.

IO=board-io
DBG=/sys/kernel/debug
I2C_DBG=$DBG/board-i2c
TRACING=/sys/kernel/tracing
PLATFORM=/sys/bus/platform
I2C=/sys/bus/i2c

T_PASSED=0
T_FAILED=0
T_CASE=
T_BAD=0
T_MARK=0

# ---- cases ---------------------------------------------------------------

fail() {
	echo "      FAIL: $*"
	T_BAD=1
}

case_close() {
	[ -n "$T_CASE" ] || return 0
	if [ "$T_BAD" = 0 ]; then
		echo "  ok   $T_CASE"
		T_PASSED=$((T_PASSED + 1))
	else
		echo "  FAIL $T_CASE"
		T_FAILED=$((T_FAILED + 1))
	fi
	T_CASE=
}

tcase() {
	case_close
	T_CASE=$1
	T_BAD=0
	log_mark
}

# suite MODULE: start the suite of a board module, or skip it when the
# module was not built because its source is not in the tree yet.
suite() {
	T_SUITE=$1
	T_BANKS=$(banks_now)
	echo "== $T_SUITE"
	if ! grep -q "/$T_SUITE.ko:" /lib/modules/$(uname -r)/modules.dep; then
		if grep -qx "$T_SUITE" /etc/board/expected; then
			echo "  FAIL $T_SUITE: its source is in the tree but the module is not on the board"
			exit 1
		fi
		echo "  SKIP $T_SUITE: not yet present"
		exit 77
	fi
}

suite_end() {
	case_close
	echo "-- $T_SUITE: $T_PASSED cases passed, $T_FAILED failed"
	[ "$T_FAILED" = 0 ]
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

log_mark() {
	T_MARK=$($IO kmsg | tail -n 1 | cut -d' ' -f1)
	T_MARK=${T_MARK:-0}
}

# Records since the mark, as "LEVEL TEXT" (the text as /dev/kmsg has it).
log_since() {
	$IO kmsg "$T_MARK" | cut -d' ' -f2-
}

expect_log() {	# level text
	log_since | grep -qxF "$1 $2" || {
		fail "no kernel log line '$1 $2'; since the case began:"
		log_since | sed 's/^/        | /'
	}
}

expect_log_count() {	# count level text
	_n=$(log_since | grep -cxF "$2 $3")
	expect_eq "count of log line '$2 $3'" "$_n" "$1"
}

# Nothing logged since the mark whose text contains the given string.
expect_no_log() {
	_lines=$(log_since | grep -F -- "$1")
	[ -z "$_lines" ] || fail "unexpected kernel log: $_lines"
}

# Reports of faults found by the kernel's checkers.  KASAN's begin with
# "BUG: KASAN:", UBSAN's with "UBSAN:" (between lines of "=").
SPLAT='BUG:|UBSAN:|WARNING:|INFO: |Oops|Unable to handle kernel|Internal error|ODEBUG:|list_add corruption|list_del corruption|circular locking|possible recursive locking|inconsistent lock state|suspected memory leak|sleeping function called from invalid context|scheduling while atomic|cut here'

# ---- lines ---------------------------------------------------------------

# Every simulated line: name, bank label, offset, active low (1) or high,
# as board/board-wiring read them from the device tree (board/board.dts).
LINES=$(cat /etc/board/lines)

# "label chip base" for every simulated bank, from the GPIO debugfs file.
banks() {
	[ -n "$T_BANKS" ] || T_BANKS=$(banks_now)
	echo "$T_BANKS"
}

banks_now() {
	sed -n 's/^\(gpiochip[0-9]*\): GPIOs \([0-9]*\)-[0-9]*, parent: platform\/gpio-sim, \([^,:]*\).*/\3 \1 \2/p' \
		$DBG/gpio
}

# line NAME: set L_SIM (its gpio-sim directory), L_GPIO (global number)
# and L_LOW (1 when active low).
line() {
	set -- $(echo "$LINES" | grep "^$1 ")
	[ $# = 4 ] || { fail "no line $1 in the table"; return 1; }
	_b=$(banks | grep "^$2 ")
	[ -n "$_b" ] || { fail "no gpio-sim bank $2"; return 1; }
	set -- $1 $2 $3 $4 $_b
	L_SIM=/sys/devices/platform/gpio-sim/$6/sim_gpio$3
	L_GPIO=$(($7 + $3))
	L_LOW=$4
}

# The logical level of a line, from the physical level gpio-sim shows.
level() {
	line "$1" || return 1
	echo $(($(cat "$L_SIM/value") ^ L_LOW))
}

expect_level() {	# name logical-level
	expect_eq "level of $1" "$(level "$1")" "$2"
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
	echo "$_t" | sed 's/\\n/\\x0a/g; s/\\r/\\x0d/g; s/\\t/\\x09/g'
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
			_w=$(echo "$_w" | tr _ ' ')
			log_mark
			expect_write_error "$1/$_attr" "$_w" EINVAL
			expect_log 3 "$3 $(kmsg_text "$_msg" "$_w")"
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
		expect_log 3 "$2 $(kmsg_text "$_on" "")"
		log_mark
		expect_write_error "$1/$_attr" "$4\n" "$5"
		expect_log 3 "$2 $(kmsg_text "$_off" "")"
		log_mark
		expect_write_error "$1/$_attr" bogus EINVAL
		expect_log 3 "$2 $(kmsg_text "$_msg" bogus)"
	done <<EOF
$6
EOF
}

# Misspellings of an accepted word: the other case, mixed case, blanks,
# a carriage return, two newlines, the shown word and another word.
bad_words() {	# word
	_up=$(echo "$1" | tr a-z A-Z)
	_low=$(echo "$1" | tr A-Z a-z)
	_first=$(echo "$_low" | cut -c1 | tr a-z A-Z)
	_mixed=$_first$(echo "$_low" | cut -c2-)
	[ "$_up" = "$1" ] && _other=$_low || _other=$_up
	echo "$_other\\n $_mixed $1_ _$1 $1\\r\\n $1\\n\\n ${1}ed x"
}
