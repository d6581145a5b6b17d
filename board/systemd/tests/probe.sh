# probe.sh UNIT: what a process may do inside the sandbox of UNIT (kicker
# or lifeguard), one "probe: WHAT: RESULT" line each, RESULT "ok" or the
# error's text.  units.sh runs it in the program's place, from a copy of
# the installed unit whose ExecStart= is this script.
unit=$1

# try WHAT COMMAND...: run COMMAND; its last ": " part is the error.
try() {
	what=$1
	shift
	if err=$("$@" 2>&1); then
		echo "probe: $what: ok"
	else
		echo "probe: $what: ${err##*: }"
	fi
}

echo "probe: capabilities: $(sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)"
# The kernel has no IPv4 on the board: netlink is the family to refuse.
try "netlink socket" perl -e 'socket(S, 16, 3, 0) or die "$!\n"'
try "unix socket" perl -e 'socket(S, 1, 2, 0) or die "$!\n"'
try "write /etc" touch /etc/board-probe
rm -f /etc/board-probe
try "write a kernel tunable" sh -c 'cat /proc/sys/vm/overcommit_ratio >/proc/sys/vm/overcommit_ratio'
case $unit in
kicker)
	try "open /dev/mem read-write" perl -e 'sysopen(F, "/dev/mem", 2) or die "$!\n"'
	;;
lifeguard)
	# units.sh copied a module that is loaded already: where loading is
	# allowed at all, the kernel answers "File exists".
	try "load a module" insmod /tmp/board-probe.ko
	try "write drop_caches" sh -c 'echo 1 >/proc/sys/vm/drop_caches'
	try "write the console" sh -c 'printf "" >/dev/console'
	;;
esac
