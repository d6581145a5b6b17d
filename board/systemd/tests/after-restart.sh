# The boot after lifeguard's restart, from the same disk: what the system
# reports of the restart, one "next boot: FACT" line each, for
# board/systemd/sequence-check.
export SYSTEMD_PAGER= SYSTEMD_COLORS=0
echo "next boot: boots in the journal: $(journalctl --list-boots --no-pager | grep -cE '^ *-?[0-9]+ ')"
dmesg | grep -q 'EXT4-fs (sda): recovery complete' && echo "next boot: ext4 recovered its journal"
# journald logs it into the kernel's log, not under its name in the journal.
dmesg | grep -q 'corrupted or uncleanly shut down, renaming and replacing' &&
	echo "next boot: journald renamed the unclean journal"
journalctl -b -1 -t lifeguard -p emerg -q --no-pager -o cat | grep -qx 'Timed reboot now' &&
	echo "next boot: the previous boot's journal has lifeguard's message"
# The units are judged once the boot's start-up jobs are done: this runs
# from a unit of its own, which may start before them.
i=0
while [ "$(systemctl is-system-running)" = starting ] && [ $i -lt 600 ]; do
	sleep 0.1
	i=$((i + 1))
done
for u in lifeguard kicker; do
	echo "next boot: $u.service $(systemctl is-active $u.service)"
done
