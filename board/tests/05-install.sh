#!/bin/sh
# 05-install.sh: the board runs what `make install` installed: the
# programs in /usr/sbin, where PATH finds them, starting on the board's C
# library; the board modules in /lib/modules/<release>/extra/, each one
# loaded at boot through an alias of depmod's index.
. /usr/share/board/tests/lib.sh

suite_begin install
lib=/lib/modules/$(uname -r)

tcase "the programs are in /usr/sbin, and PATH finds them there"
for p in $(cat /etc/board/programs); do
	[ -x /usr/sbin/$p ] || fail "/usr/sbin/$p is not there"
	expect_eq "command -v $p" "$(command -v $p)" /usr/sbin/$p
done

# ifnudge alone: the other two take over the board's RTC block or reboot it.
tcase "ifnudge starts: its loader and libraries are on the board"
ifnudge >/tmp/ifnudge.out 2>&1
status=$?
[ "$status" -lt 126 ] || fail "ifnudge did not start (status $status): $(cat /tmp/ifnudge.out)"

tcase "each board module is in extra/, indexed by its aliases, and was loaded by one"
for m in $(cat /etc/board/expected); do
	[ -f "$lib/extra/$m.ko" ] || fail "$lib/extra/$m.ko is not there"
	grep -q "^alias .* $m\$" "$lib/modules.alias" || fail "modules.alias names no alias of $m"
	[ -d "/sys/module/$m" ] || fail "$m was not loaded at boot"
done

suite_end
