# The systemd board as the device runs it: the installed units, kicker's
# lines in the journal across a restart of journald, the drivers bound by
# udev, ifnudge against a real listener, and what the units' sandboxes
# allow.
. /usr/share/board/systemd/lib.sh
UNITS="lifeguard kicker"

ktap_case "units lifeguard.service and kicker.service are active, and systemd-analyze verify passes them"
units_up $UNITS
for u in $UNITS; do
	out=$(systemd-analyze verify /lib/systemd/system/$u.service 2>&1)
	status=$?
	[ $status = 0 ] && [ -z "$out" ] || fail "systemd-analyze verify $u.service: status $status: $out"
done
systemctl --failed --no-legend --plain | grep . && fail "failed units"

ktap_case "journal kicker's lines reach the journal every 15 s, none lost across a restart of journald"
wait_for '[ "$(kicker_stamps | wc -l)" -ge 2 ]' 300 || fail "kicker's lines do not reach the journal"
before=$(systemctl show -P MainPID systemd-journald.service)
systemctl restart systemd-journald.service
after=$(systemctl show -P MainPID systemd-journald.service)
[ "$before" != "$after" ] || fail "journald was not restarted (pid $before)"
restart_at=$(cut -d' ' -f1 /proc/uptime)
echo "# journald restarted at $restart_at s, with $(kicker_stamps | wc -l) lines of kicker in the journal"
# Three lines after the restart, the first of which may have waited for it.
wait_for '[ "$(kicker_stamps | awk -v r="$restart_at" '"'"'$1 > r + 0'"'"' | wc -l)" -ge 3 ]' 600 ||
	fail "fewer than 3 lines of kicker in the journal after journald's restart"
# The first line was written before journald ran, and stamped when it came
# up: the periods are judged from the second on.  A line that kicker sent
# while journald was down is stamped when it came back, which may be just
# before or just after the moment read here: the two periods around the
# line nearest the restart are judged as one of 30 s, the others as 15 s.
kicker_stamps | awk -v restart="$restart_at" '
	NR > 1 { t[++n] = $1 }
	END {
		near = 2
		for (i = 2; i < n; i++) {
			d = t[i] - restart; d = d < 0 ? -d : d
			e = t[near] - restart; e = e < 0 ? -e : e
			if (d < e) near = i
		}
		for (i = 2; i <= n; i++) {
			d = t[i] - t[i - 1]; span = 1; name = i - 1
			if (i == near && near < n) { d = t[i + 1] - t[i - 1]; span = 2; name = i - 1 "-" i; i++ }
			printf "# period %s: %.2f s\n", name, d
			if (d < 14 * span || d > 16 * span) { print "# FAIL: period " name " took " d " s"; bad = 1 }
		}
		for (i = 1; i <= n; i++) if (t[i] > restart + 0) after++
		if (after < 3) { print "# FAIL: fewer than 3 lines after the restart"; bad = 1 }
		exit bad
	}' ||
	T_BAD=1
[ "$(systemctl show -P NRestarts kicker.service)" = 0 ] || fail "kicker restarted"

ktap_case "coldplug udev's coldplug loads and binds the six drivers and the test modules, with no modules-load.d"
for dir in /etc/modules-load.d /run/modules-load.d /usr/lib/modules-load.d /lib/modules-load.d; do
	[ -d $dir ] || continue
	listed=$(cat $dir/*.conf 2>/dev/null | grep -v '^[#;]' | grep .)
	[ -z "$listed" ] || fail "$dir lists modules: $listed"
done
while read -r module driver bus name dev bare; do
	case $module in '#'*) continue ;; esac
	grep -qx "$module" /etc/board/expected || continue
	[ -e /sys/bus/$bus/drivers/$driver/$dev ] || fail "$driver is not bound to $dev"
	echo "# $driver bound to $dev"
done </etc/board/boards
for m in board_i2c gpio_standin board_low_power; do
	[ -d /sys/module/$m ] || fail "test module $m is not loaded"
done
[ -e /sys/bus/i2c/devices/0-0027/low_power_mode ] || fail "no low_power_mode at 0-0027"

ktap_case "ifnudge ifnudge sends W to a listener on /tmp/ifaceev"
rm -f /tmp/ifaceev
board-dgram listen /tmp/ifaceev 5000 >/tmp/listener &
listener=$!
wait_for "grep -qx bound /tmp/listener" 100 || fail "the listener did not bind"
out=$(ifnudge)
status=$?
[ $status = 0 ] || fail "ifnudge: exit status $status"
[ -z "$out" ] || fail "ifnudge printed: $out"
wait $listener
got=$(tr '\n' ' ' </tmp/listener)
[ "$got" = "bound 57 " ] || fail "the listener got: $got"

ktap_case "sandbox the units' sandboxes hold: neither opens a netlink socket or writes /etc, lifeguard loads no module"
# Each unit as installed, with probe.sh in its program's place.
probe() {
	sed -e "s|^ExecStart=.*|ExecStart=/bin/sh /usr/share/board/systemd/probe.sh $1|" \
		-e 's/^Type=.*/Type=oneshot/' -e 's/^Restart=.*/Restart=no/' -e '/^\[Install\]/,$d' \
		/lib/systemd/system/$1.service >/run/systemd/system/board-probe-$1.service
	echo "StandardOutput=truncate:/run/board/probe-$1" >>/run/systemd/system/board-probe-$1.service
	systemctl daemon-reload
	systemctl start board-probe-$1.service || fail "the probe of $1.service did not run"
	rm -f /run/systemd/system/board-probe-$1.service
	sed -n 's/^probe: //p' /run/board/probe-$1
}
cp /lib/modules/$(uname -r)/board/board_low_power.ko /tmp/board-probe.ko 2>/dev/null ||
	fail "no board_low_power.ko to probe with"
# unit|what|result: what each sandbox must answer.  The capabilities are
# CAP_SYS_RAWIO, and CAP_KILL with CAP_SYS_BOOT; kicker does not even see
# /proc/sys.
expected='kicker|capabilities|0000000000020000
kicker|netlink socket|Address family not supported by protocol
kicker|unix socket|ok
kicker|write /etc|Read-only file system
kicker|write a kernel tunable|Directory nonexistent
kicker|open /dev/mem read-write|ok
lifeguard|capabilities|0000000000400020
lifeguard|netlink socket|Address family not supported by protocol
lifeguard|unix socket|ok
lifeguard|write /etc|Read-only file system
lifeguard|write a kernel tunable|Read-only file system
lifeguard|load a module|Operation not permitted
lifeguard|write drop_caches|ok
lifeguard|write the console|ok'
for u in $UNITS; do
	probe $u | sed "s/^/$u|/; s/: /|/" >/run/board/probe-$u.got
done
got=$(cat /run/board/probe-lifeguard.got /run/board/probe-kicker.got)
echo "$expected" | while IFS='|' read -r u what want; do
	have=$(echo "$got" | awk -F'|' -v u="$u" -v w="$what" '$1 == u && $2 == w { print $3 }')
	[ "$have" = "$want" ] && echo "# $u: $what: $have" ||
		echo "# FAIL: $u: $what: \"$have\", not \"$want\""
done >/run/board/probe.result
cat /run/board/probe.result
grep -q '^# FAIL' /run/board/probe.result && T_BAD=1
rm -f /tmp/board-probe.ko

# The exposure figures, judged by board/systemd/check against the guide.
for u in $UNITS; do
	out=$(systemd-analyze security $u.service 2>&1)
	echo "board-exposure: $u.service $(echo "$out" | sed -n "s/^.*Overall exposure level for $u.service: \([0-9.]*\) .*/\1/p")"
	echo "$out" | sed -n 's/^✗ \([^ ]*\) .* \([0-9.]*\)$/# exposure of '$u': \1 \2/p'
done
ktap_close
[ "$T_FAILED" = 0 ]
