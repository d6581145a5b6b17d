#!/bin/sh
# soak.sh: the board modules worn in on the real kernel.  Runs inside the
# emulated board (`make robustness-soak`, or `make run SCRIPT=board/soak/soak.sh`).
# For each board module (those SOAK_MODULES names, all when it is unset):
# its device unbound and bound SOAK_CYCLES times (1000 unless set above)
# while other processes read and write every
# file of it; then the module unloaded while a reader is in the middle of
# its files (for the GNSS driver: asleep in poll on dump_message), and
# loaded again.  Afterwards kmemleak must find nothing and the kernel log
# hold no lockdep, KASAN, UBSAN, BUG or WARNING report.  Ends with one
# "soak:" line of figures, and the same figures as "soak-figures: CYCLES
# OPERATIONS MODULES UNLOADS FAILURES" for board/soak/run-soak to add up.
# The output is KTAP: a case per module, then the kernel checks.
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

# Workers run until $work/stop appears and leave their count of
# operations in $work/ops.*.
reader() {	# id files...
	_id=$1 _n=0
	shift
	while [ ! -e $work/stop ]; do
		for _f; do
			# The shell's own read: one open and read, no process.
			read -r _text <"$_f" 2>/dev/null
			_n=$((_n + 1))
		done
	done
	echo $_n >$work/ops.r$_id
}

writer() {	# id module files...
	_id=$1 _m=$2 _n=0
	shift 2
	# "file word" a line, worked out once.
	_pairs=
	for _f; do
		for _w in $(words_for "$_m" "${_f##*/}"); do
			_pairs="$_pairs$_f $_w$NL"
		done
	done
	while [ ! -e $work/stop ]; do
		while read -r _f _w; do
			[ -n "$_f" ] || continue
			echo "$_w" >"$_f" 2>/dev/null
			_n=$((_n + 1))
		done <<EOF
$_pairs
EOF
	done
	echo $_n >$work/ops.w$_id
}

# The GNSS receiver keeps talking while its driver is bound and unbound.
feeder() {
	_n=0
	while [ ! -e $work/stop ]; do
		printf '$GPTXT,01,01,02,soak %d*00\r\n' $_n >$I2C_DBG/gnss_feed 2>/dev/null
		_n=$((_n + 1))
		sleep 0.2
	done
	echo $_n >$work/ops.feed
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

# The files of a bound device that can be read, and those that can be
# written: READABLE and WRITABLE, from one stat.
files_of() {	# dir
	set --
	for _f in "$1"/*; do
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

soak_module() {	# module driver bus name device
	module=$1 driver=$2 bus=$3 dev=$5
	dir=/sys/bus/$bus/devices/$dev
	drv=/sys/bus/$bus/drivers/$driver
	n=$((n + 1))
	tcase "$n soak $module ($dev)"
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

	rm -f $work/stop
	reader 1 $readable </dev/null &
	reader 2 $readable </dev/null &
	[ -z "$writable" ] || writer 1 "$module" $writable </dev/null &
	[ "$module" != navtap ] || feeder </dev/null &

	read -r started _ </proc/uptime
	bad=0 i=0
	while [ $i -lt "$CYCLES" ]; do
		echo "$dev" >$drv/unbind || bad=$((bad + 1))
		echo "$dev" >$drv/bind || bad=$((bad + 1))
		i=$((i + 1))
	done
	touch $work/stop
	wait
	collect_ops
	ops=$OPS
	[ $bad = 0 ] || say_fail "$module: $bad of $((2 * CYCLES)) binds and unbinds failed"
	[ -e "$dir/driver" ] || say_fail "$dev is not bound after the soak"
	for f in $readable; do
		[ "${f##*/}" = dump_message ] && continue
		case $($IO read "$f") in
		ok*) ;;
		*) say_fail "$f does not read after the soak: $($IO read "$f")" ;;
		esac
	done
	read -r ended _ </proc/uptime
	diag "$CYCLES bind cycles, $ops reads and writes alongside ($((${ended%.*} - ${started%.*})) s)"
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
		reader 3 $readable </dev/null &
		waiter=$!
		sleep 0.3
	fi
	modprobe -r "$module" || say_fail "modprobe -r $module failed"
	[ ! -e /sys/module/$module ] || say_fail "$module is still loaded"
	touch $work/stop
	# The waiter comes back, whatever it read, and the unload did not wait for it.
	wait_for "! kill -0 $waiter 2>/dev/null" 200 || { say_fail "the reader hangs after $module went"; kill $waiter; }
	[ "$module" != navtap ] || diag "poller: $(tr '\n' ' ' <$work/poller.out)"
	wait
	collect_ops
	unloads=$((unloads + 1))
	modprobe "$module" || say_fail "modprobe $module failed"
	wait_for "[ -e $dir/driver ]" 50 || say_fail "$dev not bound after loading $module again"
	diag "unloaded under a reader and loaded again"
}

# The run as one function, parsed whole before it starts: run from the
# top level, with the workers forked there, the board's shell misread the
# rest of this script once it had to read more of it (a syntax error).
soak_all() {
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

	tcase "$plan kmemleak, the kernel log and lockdep"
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
