# lifeguard's boots (lifeguard-restart.sh, lifeguard-timed.sh): the
# kernel's log reaches the console with its timestamps, and the system log
# goes into it, so that both outlive the board, in the console log.
# busybox's syslogd is started again to write into the kernel's log; the
# systemd board's journald forwards to it (the runner's command line).
echo 8 >/proc/sys/kernel/printk
echo Y >/sys/module/printk/parameters/time
echo on >/proc/sys/kernel/printk_devkmsg
if [ ! -d /run/systemd/system ]; then
	kill $(pidof syslogd)
	wait_for '! pidof syslogd >/dev/null' 50
	syslogd -O /dev/kmsg
fi
