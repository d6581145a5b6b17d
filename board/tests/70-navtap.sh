#!/bin/sh
# navtap, the GNSS receiver on the test adapter: the poll cycle's bus
# transfers, sentences out of dump_message, poll() wake-ups, the full
# buffer, bus failures, the I2C id table, unbinding and unloading.
. /usr/share/board/tests/lib.sh
suite navtap

DRV=navtap
DEV=$I2C/devices/1-0042
MSG=$DEV/dump_message
P="$DRV 1-0042:"

feed() {	# text in board-io escapes
	expect_write $I2C_DBG/gnss_feed "$1"
}

# Bytes written in a run, with the count given.
feed_fill() {	# count byte
	head -c "$1" /dev/zero | tr '\0' "$2" >$I2C_DBG/gnss_feed
}

# Until the receiver holds $1 bytes: the poll cycle took the rest.
taken_down_to() {
	wait_for "read -r held <$I2C_DBG/gnss_pending; [ \$held = $1 ]" 100 ||
		fail "the receiver still holds $held bytes, want $1"
}

# A poll cycle that starts after this call has ended.
next_cycle() {
	echo >$I2C_DBG/log
	wait_for "[ \$(grep -c '^42 W fd + R 2' $I2C_DBG/log) -ge 2 ]" 100 ||
		fail "no poll cycle in 10 s"
}

# Empty the driver's buffer: end whatever sentence is still arriving,
# then read until nothing is left.
drain() {
	feed '\r\n'
	taken_down_to 0
	next_cycle
	gnss_drain $MSG
}

cleanup() {
	echo "42 0" >$I2C_DBG/fail_next
	[ -e $I2C/devices/1-0043 ] && echo 0x43 >$I2C/devices/i2c-1/delete_device
	modprobe navtap 2>/dev/null
	[ -e $DEV/driver ] || bind i2c $DRV 1-0042 2>/dev/null
}
trap cleanup EXIT

tcase "files and modes; post_result reads failed"
expect_files $DEV "dump_message 444 post_result 444"
expect_read $DEV/post_result 'failed\n'
expect_no_write $MSG
expect_no_write $DEV/post_result

tcase "with nothing held, a read fails with EAGAIN"
drain
expect_read_error $MSG EAGAIN
expect_no_log "$P"

tcase "a cycle reads the count, then the bytes in pieces of at most 4"
drain
echo >$I2C_DBG/log
feed '$GPGSV,1\r\n'
taken_down_to 0
expect_eq "stream reads" "$(grep '^42 ' $I2C_DBG/log | grep -v '^42 W fd + R 2$' | tr '\n' ';')" \
	"42 R 4;42 R 4;42 R 2;"
expect_read $MSG '$GPGSV,1'

tcase "one sentence per read, in order; what is left is dropped"
drain
feed '$GPGGA,1*00\r\n$GPRMC,2*00\r\n'
taken_down_to 0
expect_read $MSG '$GPGGA,1*00'
expect_read $MSG '$GPRMC,2*00'
expect_read_error $MSG EAGAIN
expect_read_error $MSG EAGAIN

tcase "the sentence rule: bytes before \$, a late \\n, a NUL inside"
# fed, then the reads: "ok TEXT" or "EAGAIN"
while IFS='|' read -r fed reads; do
	drain
	feed "$fed"
	taken_down_to 0
	for r in $reads; do
		case $r in
		EAGAIN) expect_read_error $MSG EAGAIN ;;
		*) expect_read $MSG "$r" ;;
		esac
	done
done <<EOF
junk\r\n\$GPZDA,3\r\n|\$GPZDA,3 EAGAIN
\$a\rb\n|\$a EAGAIN
\$A\x00B\r\n|\$A\x00B EAGAIN
\$GPX,1\r|EAGAIN
\$GPX,1|EAGAIN
junk|EAGAIN
\$one\$two\r\n|\$one\$two
\r\n\$GPY,2\r\n\$GPW|\$GPY,2 EAGAIN
EOF

tcase "a read keeps a sentence still arriving, drops what lies before it"
drain
feed 'junk$GPPART,1'
taken_down_to 0
next_cycle
expect_read_error $MSG EAGAIN
feed '23\r\n$GPNEXT\r\n'
taken_down_to 0
expect_read $MSG '$GPPART,123'
expect_read $MSG '$GPNEXT'
expect_read_error $MSG EAGAIN

tcase "a reader in poll() is woken by the cycle, then reads the sentence"
drain
$IO pollread $MSG 20000 >/tmp/pollread.out &
pid=$!
wait_for "grep -q armed /tmp/pollread.out" 100 || fail "pollread did not arm"
feed '$GPPOLL,4*00\r\n'
wait $pid
expect_eq "pollread" "$(tr '\n' ';' </tmp/pollread.out)" 'armed;ok $GPPOLL,4*00;'

tcase "the buffer holds at most 4095 bytes; full with a sentence, it reads no more"
drain
feed '$GPS\r\n'
feed_fill 4089 x
taken_down_to 0
feed_fill 100 z
# a window of several cycles, in which the full buffer makes no transfer
echo >$I2C_DBG/log
sleep 2
expect_eq "receiver after more cycles" "$(cat $I2C_DBG/gnss_pending)" 100
expect_eq "transfers while full" "$(grep -c '^42 ' $I2C_DBG/log)" 0
expect_read $MSG '$GPS'
expect_read_error $MSG EAGAIN
taken_down_to 0

tcase "full without a sentence, the buffer is dropped and the stream goes on"
drain
feed_fill 2000 x
taken_down_to 0
# 2095 fill the buffer; the next cycle drops them and takes the rest
feed_fill 3000 y
taken_down_to 0
feed '$GPAFTER,9\r\n'
taken_down_to 0
expect_read $MSG '$GPAFTER,9'
expect_read_error $MSG EAGAIN

tcase "a failed count read is logged"
drain
log_mark
echo "42 1" >$I2C_DBG/fail_next
next_cycle
expect_log 3 "$P Unable to read available bytes - error -5"

tcase "a failed piece drops the whole cycle's bytes, pieces already read too"
drain
unbind i2c $DRV 1-0042
# after the bind: the probe's byte, the count, the first piece pass, and
# the second piece fails
feed 'x$GPA\r\n$GPB\r\n'
echo "42 1 3" >$I2C_DBG/fail_next
log_mark
bind i2c $DRV 1-0042
taken_down_to 0
next_cycle
expect_log 3 "$P Unable to read data - error -5"
expect_read $MSG '$GPB'
expect_read_error $MSG EAGAIN

tcase "unbind stops the cycle: no transfer and no message after it"
drain
unbind i2c $DRV 1-0042
expect_unbound i2c 1-0042
echo >$I2C_DBG/log
log_mark
feed '$GPAFTER\r\n'
sleep 2
expect_eq "transfers after unbind" "$(grep -c '^42 ' $I2C_DBG/log)" 0
expect_no_log "$DRV"

tcase "bind starts with one stream byte read at probe, then cycles"
echo >$I2C_DBG/log
log_mark
bind i2c $DRV 1-0042
expect_bound i2c $DRV 1-0042
expect_log 6 "$P navtap controller created"
taken_down_to 0
expect_eq "first transfer" "$(grep '^42 ' $I2C_DBG/log | head -n 1)" "42 W ff + R 1"
# the probe took the "$"
expect_read_error $MSG EAGAIN
expect_no_log "Unable"

tcase "the I2C device name binds a silent receiver, which is reported"
log_mark
echo "navtap 0x43" >$I2C/devices/i2c-1/new_device
expect_bound i2c $DRV 1-0043
expect_log 3 "$DRV 1-0043: Unable to communicate with device"
wait_for "log_count '3 $DRV 1-0043: Unable to read available bytes - error -6'; [ \$LOG_N != 0 ]" 100 ||
	fail "no count read failure logged for 1-0043"
expect_read $I2C/devices/1-0043/post_result 'failed\n'
echo 0x43 >$I2C/devices/i2c-1/delete_device
[ ! -e $I2C/devices/1-0043 ] || fail "1-0043 was not deleted"

tcase "unloading unbinds; the alias loads the module again"
rmmod navtap || fail "rmmod navtap failed"
expect_unbound i2c 1-0042
log_mark
modprobe "$(cat $DEV/modalias)" || fail "modprobe by the client's alias failed"
expect_bound i2c $DRV 1-0042
expect_log 6 "$P navtap controller created"
drain
feed '$GPBACK\r\n'
taken_down_to 0
expect_read $MSG '$GPBACK'

suite_end
