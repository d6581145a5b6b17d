# The systemd board on the kernel without what the units' sandboxing
# settings rely on (board/configs/no-sandbox.config): the kernel lacks it
# indeed, and both units start as they do on the full kernel, kicker's
# lines 15 s apart.  Its case is the suite's bare.
. /usr/share/board/systemd/lib.sh

ktap_case "bare on a kernel without seccomp, network and UTS namespaces, and BPF, both units start and kicker keeps the count up"
grep -q '^Seccomp:' /proc/self/status && fail "the kernel has seccomp"
for ns in net uts; do
	[ -e /proc/self/ns/$ns ] && fail "the kernel has $ns namespaces"
done
[ -e /proc/sys/kernel/unprivileged_bpf_disabled ] && fail "the kernel has BPF"
units_up lifeguard kicker
wait_for '[ "$(kicker_stamps | wc -l)" -ge 4 ]' 600 || fail "fewer than 4 lines of kicker in the journal"
# The first line may have waited for journald: the periods from the second on.
kicker_stamps | awk '
	NR > 2 { d = $1 - last; printf "# period %d: %.2f s\n", NR - 2, d
		if (d < 14 || d > 16) { print "# FAIL: period " NR - 2 " took " d " s"; bad = 1 } }
	{ last = $1 }
	END { exit bad }' || T_BAD=1
# What systemd said of the units' settings, in the kernel's log
# (systemd.log_target=kmsg).
dmesg | sed -En 's/^\[ *[0-9.]*\] //; /(kicker|lifeguard)\.service: /s/^/# /p' | grep -v -E ': (Scheduled|Main process|Failed with)'
ktap_close
[ "$T_FAILED" = 0 ]
