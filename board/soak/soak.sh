#!/bin/sh
# soak.sh: the board modules worn in on the real kernel.  Runs inside the
# emulated board (`make robustness-soak`, or `make run SCRIPT=board/soak/soak.sh`).
# For each board module (those SOAK_MODULES names, all when it is unset):
# its device unbound and bound SOAK_CYCLES times (1000 unless set above)
# while other processes read and write every
# file of it (every 50th binding of the GNSS driver lasts past its first
# poll cycle); then the module unloaded while a reader is in the middle of
# its files (for the GNSS driver: asleep in poll on dump_message), and
# loaded again.  Afterwards kmemleak must find nothing and the kernel log
# hold no lockdep, KASAN, UBSAN, BUG or WARNING report.  Ends with one
# "soak:" line of figures, and the same figures as "soak-figures: CYCLES
# OPERATIONS MODULES UNLOADS FAILURES" for board/soak/run-soak to add up.
# The output is KTAP: a case per module, then the kernel checks.
#
# Every text a reader gets is judged against what the file may show at
# that moment (the model below), and a text outside it fails the module,
# naming the file, the text and what was allowed:
#   - a status input shows the word of the level the soak drives it to;
#   - an output line's file shows the word of its line: deasserted (its
#     level after a bind), the level the writer's last store to it left,
#     or the level a store in flight sets;
#   - the modem-control mask shows its inputs as driven, and each output
#     line's bit as the line file would show it: a mask store writes its
#     lines one after another without a lock, so a read while one is in
#     flight may see any of its lines changed and the others not yet;
#   - the microcontroller's files show the answers the test adapter is
#     set to give, never "unknown" (it is not silent) and never another
#     query's answer; what the stores sent is read back after the cycles;
#   - dump_message shows a whole sentence that the feeder fed and no read
#     took before, each at most once and in the order fed, or fails
#     (EAGAIN); post_result shows "failed\n".  The shell reads a byte at a
#     time, and dump_message is read at the file's position: the device
#     going between two bytes fails the rest (ENODEV), and the shell then
#     shows the start of a sentence, which is allowed while it cycles.
# While devices come and go, a read may fail: its open with ENOENT or
# ENODEV (the files are being taken away; the shell's message names the
# errno, and nothing else may appear in the first twenty), or its read
# with ENODEV,
# which the shell's read shows as an empty text (it cannot tell one errno
# from another there).  Once the cycles are over, with the device bound,
# nothing may fail but dump_message's EAGAIN.  A file the model does not
# know fails the module too.
#
# The readers and the writer use the shell's builtins only: one open and
# read per file, no process per access.  The writer announces each store
# before it makes it, as a count in a small file; a reader reads the
# count before and after each read of a line's file, so it knows which
# stores may have been in flight during that read.
. /usr/share/board/tests/lib.sh

CYCLES=${SOAK_CYCLES:-1000}
work=/tmp/soak
rm -rf $work && mkdir -p $work
total_cycles=0 total_ops=0 unloads=0 modules=0 failed=0 skipped=

say_fail() {
	fail "$*"
	failed=$((failed + 1))
}

# Each module's line words (the table's words column) in WORDS_<module>.
while read -r _m _ _ _ _ _ _ _w _; do
	case $_m in '#'* | '') continue ;; esac
	[ "$_w" = - ] && _w=
	eval "WORDS_$_m=\"${_w%/*} ${_w#*/}\""
done </etc/board/modules

# The words a writer sends to a file: what the file takes.
words_for() {	# module file
	case "$1:$2" in
	vorskMkII:serial_control_lines) echo "1E0 0 120" ;;
	trivaneMkII:rf_control | trivaneMkII:rf_reset | oxel:module_power)
		echo "assert deassert" ;;
	oxel:signal_led_mode) echo "red green off" ;;
	*) eval "echo \$WORDS_$1" ;;
	esac
}

# ---- the model ---------------------------------------------------------

# The simulated bank of each line driver's lines (board/board.dts).
bank_of() {	# module
	case $1 in
	vorskMkII) BANK=vorsk ;;
	pelnoMkIII) BANK=pelno ;;
	trivaneMkII) BANK=trivane2 ;;
	trivaneMkIII) BANK=trivane3 ;;
	*) BANK= ;;
	esac
}

# The word a line file shows after a store of WORD: SHOWN, and ON=1 when
# it drives the line to logical 1.
shown_after() {	# word
	case $1 in
	assert | ASSERT) SHOWN=asserted ON=1 ;;
	deassert | DEASSERT) SHOWN=deasserted ON=0 ;;
	enable) SHOWN=enabled ON=1 ;;
	disable) SHOWN=disabled ON=0 ;;
	*) SHOWN= ON= ;;
	esac
}

# A line's bit in the modem-control mask, or none.
MASK_FILE=serial_control_lines
MASK_INPUTS=6	# dtr and rts
mask_bit() {	# file
	case $1 in
	serial_dtr) BIT=2 ;;
	serial_rts) BIT=4 ;;
	serial_cts) BIT=32 ;;
	serial_dcd) BIT=64 ;;
	serial_ri) BIT=128 ;;
	serial_dsr) BIT=256 ;;
	*) BIT= ;;
	esac
}

# LINE: the connection name of a read-only file's line in BANK, when the
# file is a line's (serial_rts is the line rts).
input_line() {	# file
	for LINE in "$1" "${1#serial_}"; do
		eval "[ -n \"\${LN_${BANK}__$LINE-}\" ]" && return
	done
	return 1
}

# The microcontroller's answers while it is soaked: a different one for
# each query, so that an answer shown by the wrong file is seen, and
# what each file shows for it.
MCU_ANSWERS="00:37 01:5 21:1 22:12"
MCU_DEFAULTS="00:1 01:1 21:0 22:0"
mcu_shows() {	# file
	case $1 in
	device_version) SHOWS=37 ;;
	device_mode) SHOWS=5 ;;
	module_power) SHOWS=asserted ;;
	module_boot_failures) SHOWS='12\n' ;;
	*) SHOWS= ;;
	esac
}
mcu_answer() {	# answers
	for _a in $1; do
		echo "${_a%:*} ${_a#*:}" >$I2C_DBG/mcu_answers || say_fail "the test adapter refuses the answer $_a"
	done
}

# The sentences the feeder makes, and what a reader may take of them.
SENTENCE='$GPTXT,01,01,02,soak '
SENTENCE_END='*00'

# model_of DIR MODULE: the entries the readers judge each file by, and the
# stores the writer makes, worked out once from the device's files:
#   WINDOWED  "w|file|bit|on word|off word" for an output line's file and
#             "m|file|input bits" for the mask: judged by the stores in flight
#   STATIC    "x|file|text" for a file that shows one text (newline as \n),
#             "g|file" for dump_message
#   PAIRS     "file|word" for each store, in the writer's order; for each
#             store N, SET_N the bits of the lines it drives to 1 and ONE_N
#             those at 1 before it when stores go round undisturbed
#   STORES    their count, ALL every line's bit
# Inputs are driven here; a file without a model fails the module.
model_of() {
	_dir=$1 _mod=$2
	bank_of "$_mod"
	WINDOWED= STATIC= PAIRS= STORES=0 ALL=0 _inputs=0 _level=1 _mlevel=1 _free=1024 _mask=
	for _f in $readable; do
		_name=${_f##*/}
		case " $writable " in *" $_f "*) _w=1 ;; *) _w= ;; esac
		mask_bit "$_name"
		if [ -n "$BANK" ] && [ "$_name" = $MASK_FILE ]; then
			_mask=$_f
		elif [ -n "$BANK" ] && [ -n "$_w" ]; then
			# An output line: its two words and a bit of its own.
			set -- $(words_for "$_mod" "$_name")
			shown_after "$1"
			_on=$SHOWN
			shown_after "$2"
			[ -n "$BIT" ] || { BIT=$_free; _free=$((_free * 2)); }
			WINDOWED="$WINDOWED w|$_f|$BIT|$_on|$SHOWN"
			ALL=$((ALL | BIT))
			eval "BIT_$_name=$BIT"
		elif [ -n "$BANK" ] && input_line "$_name"; then
			# A status input, driven to 1 and 0 in turn; dtr and rts,
			# which the mask shows, in a turn of their own.
			if [ -n "$BIT" ]; then
				_l=$_mlevel _mlevel=$((1 - _mlevel))
				[ $_l = 0 ] || _inputs=$((_inputs | BIT))
			else
				_l=$_level _level=$((1 - _level))
			fi
			drive "$BANK.$LINE" $_l
			[ $_l = 1 ] && _word=asserted || _word=deasserted
			STATIC="$STATIC x|$_f|$_word"
		elif [ "$_name" = config_reset_pin ]; then
			# The power block's switch state does not move during the soak.
			_got=$($IO read "$_f")
			case $_got in
			'ok asserted' | 'ok deasserted') STATIC="$STATIC x|$_f|${_got#ok }" ;;
			*) say_fail "$_f reads '$_got' before the soak, want asserted or deasserted" ;;
			esac
		elif [ "$_name" = dump_message ]; then
			STATIC="$STATIC g|$_f"
		elif [ "$_name" = post_result ]; then
			STATIC="$STATIC x|$_f|failed\\n"
		elif mcu_shows "$_name" && [ -n "$SHOWS" ]; then
			STATIC="$STATIC x|$_f|$SHOWS"
		else
			say_fail "no model for $_f: the soak does not know what it may show"
		fi
	done
	[ -z "$_mask" ] || WINDOWED="$WINDOWED m|$_mask|$_inputs"

	# The writer's stores: what each drives to 1 and what to 0.
	for _f in $writable; do
		_name=${_f##*/}
		for _w in $(words_for "$_mod" "${_f##*/}"); do
			PAIRS="$PAIRS $_f|$_w"
			_set=0 _clr=0
			if [ "$_name" = $MASK_FILE ]; then
				_set=$((0x$_w & ALL)) _clr=$((~0x$_w & ALL))
			elif eval "[ -n \"\${BIT_$_name-}\" ]"; then
				shown_after "$_w"
				eval "_bit=\$BIT_$_name"
				[ "$ON" = 1 ] && _set=$_bit || _clr=$_bit
			fi
			eval "SET_$STORES=$_set CLR_$STORES=$_clr"
			STORES=$((STORES + 1))
		done
	done
	# Twice round: the second sees what the first left.
	_state=0 _round=0
	while [ $_round -lt 2 ]; do
		_i=0
		while [ $_i -lt $STORES ]; do
			eval "ONE_$_i=$_state"
			_state=$(((_state & ~CLR_$_i) | SET_$_i))
			_i=$((_i + 1))
		done
		_round=$((_round + 1))
	done
	# The announced count, five digits, wraps at a whole number of
	# rounds.  A read torn across the wrap gets a count far from both
	# sides of it, which leaves every store possible.
	WRAP=$(((99999 / (STORES + (STORES == 0))) * STORES))
	ANNOUNCE=$work/announce
	printf '00000' >$ANNOUNCE
}

# ANN: the count of stores the writer has announced, -1 if it cannot be
# read.  The writer puts its digits lowest first, in place: a read that
# overlaps a write, taking one byte after another, gets the low digits
# of an older count and the high ones of a newer, so a count between the
# one before the read and the one after.
announced() {
	IFS= read -r _an <$ANNOUNCE
	case $_an in
	'' | *[!0-9]*) ANN=-1; return ;;
	esac
	ANN=0 _am=1
	while [ -n "$_an" ]; do
		_ar=${_an#?}
		ANN=$((ANN + ${_an%"$_ar"} * _am))
		_am=$((_am * 10)) _an=$_ar
	done
}

# ALLOW: the bits of the lines that may be at 1 while stores KB to KA (as
# announced) were in flight: those the last store before KB left at 1,
# and those a store in the window drives to 1.  A line may always be at
# 0: a bind sets every output to 0.
allowed() {	# kb ka
	_d=$((($2 - $1 + WRAP) % WRAP))
	if [ $_d -ge "$STORES" ] || [ "$1" = -1 ] || [ "$2" = -1 ]; then
		ALLOW=$ALL
		WIDE=$((WIDE + 1))
		return
	fi
	_p=$(($1 % STORES))
	[ $_d = 0 ] || ACROSS=$((ACROSS + 1))
	ALLOW=$((ONE_$_p))
	while [ $_d -ge 0 ]; do
		ALLOW=$((ALLOW | SET_$_p))
		_p=$(((_p + 1) % STORES))
		_d=$((_d - 1))
	done
	NARROW=$((NARROW + 1))
}

# judge ENTRY TEXT: WHY is empty when the file may show TEXT (its newline
# as \n), else what it may show.  ALLOW holds the lines that may be at 1.
judge() {
	WHY=
	_ifs=$IFS
	IFS='|'
	set -- $1 "$2"
	IFS=$_ifs
	case $1 in
	x) [ "$4" = "$3" ] || WHY="'$3'" ;;
	w)
		[ "$6" = "$5" ] && return
		[ "$6" = "$4" ] && [ $((ALLOW & $3)) != 0 ] && return
		WHY="'$5'"
		[ $((ALLOW & $3)) = 0 ] || WHY="$WHY or '$4'"
		WHY="$WHY (stores in flight: $KB to $KA of the writer's)"
		;;
	m)
		case $4 in
		[0-9A-F][0-9A-F][0-9A-F][0-9A-F])
			_v=$((0x$4))
			[ $((_v & MASK_INPUTS)) = "$3" ] && [ $((_v & ~(MASK_INPUTS | ALLOW))) = 0 ] && return
			;;
		esac
		hex4 "$3"
		WHY="four upper-case hex digits: the inputs' bits as $HEX, of the outputs'"
		hex4 "$ALLOW"
		WHY="$WHY any of $HEX, nothing else (stores in flight: $KB to $KA of the writer's)"
		;;
	g) gnss_judge "$3" ;;
	*) WHY="a model: this entry has none ($1)" ;;
	esac
}

hex4() {	# value: HEX, as %04X
	HEX=
	_hv=$1
	for _ in 1 2 3 4; do
		case $((_hv % 16)) in
		10) _hd=A ;; 11) _hd=B ;; 12) _hd=C ;; 13) _hd=D ;; 14) _hd=E ;; 15) _hd=F ;;
		*) _hd=$((_hv % 16)) ;;
		esac
		HEX=$_hd$HEX
		_hv=$((_hv / 16))
	done
}

# A sentence of dump_message: one the feeder made, later than any this
# reader took before (sentences go out in the order fed, each once).  The
# numbers taken go to fd 5, for the check across readers at the end.
# dump_message is read at the file's position, and the shell reads a byte
# at a time: when the device goes between two of them, the read of the
# rest fails (ENODEV) and the shell shows the start of a sentence.  With
# GNSS_CUT set, such a start counts as a read that failed there.
gnss_judge() {	# text
	_s=${1#"$SENTENCE"}
	_s=${_s%"$SENTENCE_END"}
	case $1 in
	"$SENTENCE"*"$SENTENCE_END")
		case $_s in
		'' | *[!0-9]*) ;;
		*)
			if [ "$_s" -gt "$GNSS_LAST" ]; then
				GNSS_LAST=$_s
				echo "$_s" >&5
				return
			fi
			WHY="a sentence fed later than the one this reader took before ($GNSS_LAST)"
			return
			;;
		esac
		;;
	esac
	if [ -n "$GNSS_CUT" ]; then
		case $SENTENCE in "$1"*) GNSS_CUTS=$((GNSS_CUTS + 1)); return ;; esac
		_s=${1#"$SENTENCE"}
		case $_s in *'*0') _s=${_s%'*0'} ;; *'*') _s=${_s%'*'} ;; esac
		case $1 in
		"$SENTENCE"[0-9]*)
			case $_s in
			*[!0-9]*) ;;
			*) GNSS_CUTS=$((GNSS_CUTS + 1)); return ;;
			esac
			;;
		esac
	fi
	WHY="a whole sentence '$SENTENCE<n>$SENTENCE_END' as fed, or EAGAIN"
	[ -z "$GNSS_CUT" ] || WHY="$WHY, or its start cut off by ENODEV"
}

# ---- the workers ---------------------------------------------------------

# Workers run until $work/stop appears and leave their count of
# operations in $work/ops.*; readers their findings in $work/stat.* (texts
# judged; opens and reads that failed; line texts judged while a few
# stores at most may have been in flight, while any may have been, and
# of the first those while more than one; texts outside the model), the
# first texts outside it in $work/bad.*, and what the shell said of its
# first failed opens in $work/err.*.
reader() {	# id
	_id=$1 _n=0 _texts=0 _fopen=0 _fread=0 _bad=0
	NARROW=0 WIDE=0 ACROSS=0 GNSS_LAST=-1 GNSS_CUT=1 GNSS_CUTS=0 KB=0
	set -f
	exec 5>$work/gnss.r$_id 2>$work/err.r$_id
	[ -z "$WINDOWED" ] || { announced; KB=$ANN; }
	while [ ! -e $work/stop ]; do
		# Stores made while the other files were read are not in flight
		# during the next line read.
		[ -z "$WINDOWED" ] || [ -z "$STATIC" ] || { announced; KB=$ANN; }
		for _e in $WINDOWED $STATIC; do
			_f=${_e#?|}
			_f=${_f%%|*}
			# The shell's own read: one open and read, no process.  A
			# newline is never read into the text: it stays there when
			# the open fails.
			_t=$NL
			IFS= read -r _t <"$_f" && _t="$_t\\n"
			_n=$((_n + 1))
			_ka=
			# The stores announced since the last read may have been in
			# flight during this one.
			case $_e in [wm]'|'*) announced; _ka=$ANN ;; esac
			case $_t in
			"$NL")
				# The shell's word for the errno of the first few: a
				# message to a file for each would slow the board.
				_fopen=$((_fopen + 1))
				[ $_fopen != 20 ] || exec 2>/dev/null
				;;
			'') _fread=$((_fread + 1)) ;;
			*)
				_texts=$((_texts + 1))
				KA=$_ka
				[ -z "$_ka" ] || allowed "$KB" "$KA"
				# The one text of a file, or a line's word for 0, which
				# is always allowed, need no more.
				case $_e in
				"x|$_f|$_t" | "w|$_f|"*"|"*"|$_t") ;;
				*)
					judge "$_e" "$_t"
					[ -z "$WHY" ] || reader_bad "$_f" "$_t"
					;;
				esac
				;;
			esac
			[ -z "$_ka" ] || KB=$_ka
		done
	done
	echo $_n >$work/ops.r$_id
	echo "$_texts $_fopen $_fread $NARROW $WIDE $ACROSS $_bad $GNSS_CUTS" >$work/stat.r$_id
}

reader_bad() {	# file text
	_bad=$((_bad + 1))
	[ $_bad -gt 5 ] || echo "$1 showed '$2', allowed: $WHY" >>$work/bad.r$_id
}

writer() {	# id
	_id=$1 _n=0 _k=0
	set -f
	while [ ! -e $work/stop ]; do
		for _p in $PAIRS; do
			_s=$_k _k=$(((_k + 1) % WRAP))
			# A file that is not there takes no store (ENOENT): no
			# need to announce one, nor to count it.
			[ -e "${_p%|*}" ] || continue
			_n=$((_n + 1))
			# The store's number, lowest digit first, before the store.
			printf '%d%d%d%d%d' $((_s % 10)) $((_s / 10 % 10)) $((_s / 100 % 10)) \
				$((_s / 1000 % 10)) $((_s / 10000)) 1<>$ANNOUNCE
			echo "${_p#*|}" >"${_p%|*}"
		done
	done
	echo $_n >$work/ops.w$_id
}

# The GNSS receiver keeps talking while its driver is bound and unbound.
feeder() {
	_n=0
	while [ ! -e $work/stop ]; do
		printf '%s%d%s\r\n' "$SENTENCE" $_n "$SENTENCE_END" >$I2C_DBG/gnss_feed 2>/dev/null
		_n=$((_n + 1))
		sleep 0.2
	done
	echo $_n >$work/ops.feed
	echo $_n >$work/fed
}

collect_ops() {
	_sum=0
	for _c in $work/ops.*; do
		[ -e "$_c" ] || continue
		read -r _ops <"$_c"
		_sum=$((_sum + _ops))
	done
	rm -f $work/ops.*
	OPS=$_sum
}

# What the readers found: their figures into STATS, and a failure for
# each text outside the model and each message of a failed open that is
# not ENOENT or ENODEV.
collect_findings() {
	set -- 0 0 0 0 0 0 0 0
	for _c in $work/stat.*; do
		[ -e "$_c" ] || continue
		read -r _a _b _c2 _d _e _g _h _i <"$_c"
		set -- $(($1 + _a)) $(($2 + _b)) $(($3 + _c2)) $(($4 + _d)) $(($5 + _e)) $(($6 + _g)) $(($7 + _h)) $(($8 + _i))
	done
	STATS="$1 texts judged, $2 opens failed (ENOENT or ENODEV), $3 reads failed (ENODEV, or EAGAIN on dump_message)"
	[ "$8" = 0 ] || STATS="$STATS; $8 texts of dump_message the start of a sentence whose rest failed"
	[ $(($4 + $5)) = 0 ] ||
		STATS="$STATS; $(($4 + $5)) line texts judged by the stores in flight: $(($4 - $6)) while at most one was, $6 while a few were, $5 while so many were that every state was possible"
	[ "$7" = 0 ] || say_fail "$module: $7 texts outside what their files may show"
	for _c in $work/bad.*; do
		[ -e "$_c" ] || continue
		while IFS= read -r _l; do say_fail "$_l"; done <"$_c"
	done
	for _c in $work/err.*; do
		[ -e "$_c" ] || continue
		_other=0
		while IFS= read -r _l; do
			case $_l in
			*"can't open "*": no such file" | *"can't open "*": No such device") ;;
			*)
				_other=$((_other + 1))
				[ $_other -gt 5 ] || say_fail "a read failed otherwise than ENOENT or ENODEV: $_l"
				;;
			esac
		done <"$_c"
	done
	rm -f $work/stat.* $work/bad.* $work/err.*
}

# The sentences taken, across readers: each one fed, none taken twice.
gnss_collect() {	# extra numbers taken
	read -r _fed <$work/fed 2>/dev/null || _fed=0
	_taken=0 _wrong=0
	for _g in $work/gnss.*; do
		[ -e "$_g" ] || continue
		while read -r _s; do
			_taken=$((_taken + 1))
			_why=
			[ "$_s" -lt "$_fed" ] || _why="sentence $_s, but only $_fed were fed"
			eval "_twice=\${GNSS_SEEN_$_s-}"
			[ -z "$_twice" ] || _why="sentence $_s twice: a read took what another had taken"
			eval "GNSS_SEEN_$_s=1"
			[ -n "$_why" ] || continue
			_wrong=$((_wrong + 1))
			[ $_wrong -gt 5 ] || say_fail "dump_message showed $_why"
		done <"$_g"
	done
	[ $_wrong -le 5 ] || say_fail "dump_message: $_wrong sentences in all that were not fed or taken twice"
	rm -f $work/gnss.*
	GNSS_TAKEN=$_taken
}

# The files of a bound device that can be read, and those that can be
# written: READABLE and WRITABLE, from one stat.
files_of() {	# dir
	_fd=$1
	set --
	for _f in "$_fd"/*; do
		[ -f "$_f" ] && [ ! -L "$_f" ] || continue
		case ${_f##*/} in uevent | driver_override | modalias | name | waiting_for_supplier) continue ;; esac
		set -- "$@" "$_f"
	done
	READABLE= WRITABLE=
	[ $# != 0 ] || return 0
	while read -r _mode _f; do
		[ $((0$_mode & 0444)) = 0 ] || READABLE="$READABLE $_f"
		[ $((0$_mode & 0222)) = 0 ] || WRITABLE="$WRITABLE $_f"
	done <<EOF
$(stat -c '%a %n' "$@")
EOF
}

# Once the cycles are over, with the device bound and nothing else
# running: every file read whole (board-io, which sees errno and the
# newline) and judged by the model, the stores in flight being the last
# one the writer announced; dump_message may fail with EAGAIN, nothing
# else may fail.  The microcontroller's stores are sent once more and
# read back from the test adapter.
settled_check() {
	exec 5>$work/gnss.settled
	GNSS_LAST=-1 GNSS_CUT=
	if [ -n "$WINDOWED" ]; then
		announced
		KB=$ANN KA=$ANN
		allowed "$KB" "$KA"
	fi
	for _e in $STATIC $WINDOWED; do
		_f=${_e#?|}
		_f=${_f%%|*}
		_got=$($IO read "$_f")
		case $_got in
		'ok '*) ;;
		'error EAGAIN') [ "${_e%%|*}" = g ] && continue ;;
		esac
		case $_got in
		'ok '*)
			judge "$_e" "${_got#ok }"
			[ -z "$WHY" ] || say_fail "$_f shows '${_got#ok }' after the soak, allowed: $WHY"
			;;
		*) say_fail "$_f does not read after the soak: $_got" ;;
		esac
	done
	exec 5>&-
	if [ "$module" = oxel ]; then
		for _s in "signal_led_mode green 0x10 3" "module_power deassert 0x20 0" \
			"signal_led_mode off 0x10 0" "module_power assert 0x20 1"; do
			set -- $_s
			_got=$($IO write "$dir/$1" "$2")
			[ "$_got" = ok ] || say_fail "writing '$2' to $dir/$1 after the soak: $_got"
			_sent=
			while read -r _cmd _val; do
				[ "$_cmd" != "$3" ] || _sent=$_val
			done <$I2C_DBG/mcu_settings
			[ "$_sent" = "$4" ] || say_fail "after '$2' to $1 the microcontroller holds $3 '$_sent', want $4"
		done
	fi
}

# The poller that sat in poll on dump_message while the module went: it
# was woken and its file was gone, or it timed out; a sentence it read
# must be one fed and not yet taken.
poller_check() {	# output file
	exec 5>$work/gnss.poller
	GNSS_LAST=-1 GNSS_CUT=
	_pl=0
	while IFS= read -r _l; do
		_pl=$((_pl + 1))
		case $_pl:$_l in
		1:armed | 2:'error ENODEV' | 2:'error lseek ENODEV' | 2:timeout) ;;
		2:'ok '*)
			gnss_judge "${_l#ok }"
			[ -z "$WHY" ] || say_fail "the poller read '${_l#ok }' from dump_message, allowed: $WHY"
			;;
		*) say_fail "the poller said '$_l'; allowed: armed, then error ENODEV, timeout or a sentence" ;;
		esac
	done <"$1"
	exec 5>&-
}

soak_module() {	# module driver bus name device
	module=$1 driver=$2 bus=$3 dev=$5
	dir=/sys/bus/$bus/devices/$dev
	drv=/sys/bus/$bus/drivers/$driver
	n=$((n + 1))
	tcase "soak $module ($dev)"
	if ! modinfo "$module" >/dev/null 2>&1; then
		if grep -qx "$module" /etc/board/expected; then
			say_fail "$module: its source is in the tree but the module is not on the board"
		else
			skip "$module: not yet present"
			skipped="$skipped $module"
		fi
		return
	fi
	modules=$((modules + 1))
	[ -e "$dir/driver" ] || { say_fail "$dev is not bound to $driver before the soak"; return; }
	files_of "$dir"
	readable=$READABLE writable=$WRITABLE
	# Bound afresh, so that every output starts at 0.
	echo "$dev" >$drv/unbind && echo "$dev" >$drv/bind || say_fail "$dev does not bind again before the soak"
	rm -f $work/gnss.*
	[ "$module" != oxel ] || { echo 0 >$I2C_DBG/mcu_silent; mcu_answer "$MCU_ANSWERS"; }
	model_of "$dir" "$module"

	rm -f $work/stop $work/fed
	reader 1 </dev/null &
	reader 2 </dev/null &
	[ -z "$writable" ] || writer 1 </dev/null >/dev/null 2>&1 &
	[ "$module" != navtap ] || feeder </dev/null &

	read -r started _ </proc/uptime
	bad=0 i=0
	while [ $i -lt "$CYCLES" ]; do
		echo "$dev" >$drv/unbind || bad=$((bad + 1))
		echo "$dev" >$drv/bind || bad=$((bad + 1))
		i=$((i + 1))
		# The GNSS driver's first poll cycle comes 500 ms after its
		# probe: now and then a binding lasts that long, so that there
		# are sentences for the readers to take.
		[ "$module" != navtap ] || [ $((i % 50)) != 0 ] || sleep 0.6
	done
	touch $work/stop
	wait
	collect_ops
	ops=$OPS
	[ $bad = 0 ] || say_fail "$module: $bad of $((2 * CYCLES)) binds and unbinds failed"
	[ -e "$dir/driver" ] || say_fail "$dev is not bound after the soak"
	collect_findings
	settled_check
	read -r ended _ </proc/uptime
	diag "$CYCLES bind cycles, $ops reads and writes alongside ($((${ended%.*} - ${started%.*})) s)"
	diag "reads: $STATS"
	total_cycles=$((total_cycles + CYCLES))
	total_ops=$((total_ops + ops))

	# Unloaded while a reader is in the middle: in poll on dump_message,
	# or reading the files one after another.
	rm -f $work/stop
	if [ "$module" = navtap ]; then
		# Nothing held, nothing on its way: the poller really waits.
		sleep 1
		gnss_drain "$dir/dump_message"
		$IO pollread "$dir/dump_message" 5000 >$work/poller.out 2>&1 </dev/null &
		waiter=$!
		wait_for "has_line $work/poller.out armed" 100 || say_fail "the poller never armed"
	else
		reader 3 </dev/null &
		waiter=$!
		sleep 0.3
	fi
	modprobe -r "$module" || say_fail "modprobe -r $module failed"
	[ ! -e /sys/module/$module ] || say_fail "$module is still loaded"
	touch $work/stop
	# The waiter comes back, and the unload did not wait for it.
	wait_for "! kill -0 $waiter 2>/dev/null" 200 || { say_fail "the reader hangs after $module went"; kill $waiter; }
	wait
	if [ "$module" = navtap ]; then
		diag "poller: $(tr '\n' ' ' <$work/poller.out)"
		poller_check $work/poller.out
	fi
	collect_ops
	collect_findings
	[ "$module" != navtap ] || { gnss_collect; diag "dump_message: $GNSS_TAKEN sentences taken"; }
	unloads=$((unloads + 1))
	modprobe "$module" || say_fail "modprobe $module failed"
	wait_for "[ -e $dir/driver ]" 50 || say_fail "$dev not bound after loading $module again"
	[ "$module" != oxel ] || mcu_answer "$MCU_DEFAULTS"
	diag "unloaded under a reader and loaded again"
}

# The run as one function, parsed whole before it starts, so that what
# the run does to files cannot change what the shell reads of this one:
# while files_of globbed / instead of the device's folder, the writer
# wrote its words over this script, and the shell then read a syntax
# error in the rest of it.
soak_all() {
	lines_parse
	grep -v '^#' /etc/board/boards >$work/boards
	# The plan: a case per module soaked, then the kernel checks.
	plan=1
	while read -r module _; do
		case " ${SOAK_MODULES:-$module} " in *" $module "*) plan=$((plan + 1)) ;; esac
	done <$work/boards
	suite_begin soak $plan
	n=0
	while read -r module driver bus name dev bare; do
		case " ${SOAK_MODULES:-$module} " in *" $module "*) ;; *) continue ;; esac
		soak_module "$module" "$driver" "$bus" "$name" "$dev" </dev/null
	done <$work/boards

	tcase "kmemleak, the kernel log and lockdep"
	[ "$n" != 0 ] || say_fail "no module was soaked"
	leaks=
	if leaks=$(kmemleak_scan); then
		[ -z "$leaks" ] || { say_fail "kmemleak reports:"; diag "$leaks"; }
	else
		say_fail "no $DBG/kmemleak"
	fi
	reports=$($IO kmsg 0 | grep -E -A30 "$SPLAT")
	[ -z "$reports" ] || { say_fail "fault reports in the kernel log:"; diag "$reports"; }
	grep -q 'debug_locks: *1' /proc/lockdep_stats 2>/dev/null || say_fail "lockdep is off: it found something"

	case_close
	absent=
	[ -z "$skipped" ] || absent="; not yet present:$skipped"
	diag "soak: $total_cycles bind cycles and $total_ops concurrent reads and writes over $modules module(s), $unloads unloads under a reader; $failed failure(s)$absent"
	[ "$failed" = 0 ] && diag "soak: kmemleak and lockdep clean, no fault report"
	diag "soak-figures: $total_cycles $total_ops $modules $unloads $failed"
	suite_end
}
soak_all; exit $?
