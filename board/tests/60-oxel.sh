#!/bin/sh
# Oxel, the control microcontroller on the test adapter: queries and
# settings as bus transfers, failed exchanges, the reset pulse at probe,
# the adapter check, the I2C id table, unbinding and unloading.
. /usr/share/board/tests/lib.sh
suite oxel

DRV=oxel_control
DEV=$I2C/devices/1-0030
P="$DRV 1-0030:"
TX=oxel.external_ctrl_tx

answer() {	# command value
	echo "$1 $2" >$I2C_DBG/mcu_answers
}

# The adapter's transfers to the microcontroller since the log was emptied.
bus() {
	grep '^30 ' $I2C_DBG/log | tr '\n' ';'
}

bus_clear() {
	echo >$I2C_DBG/log
}

expect_bus() {	# transfers, ";" after each
	expect_eq "transfers to 0x30" "$(bus)" "$1"
}

cleanup() {
	echo 0 >$I2C_DBG/mcu_silent
	echo 0x0eff0009 >$I2C_DBG/functionality
	echo "30 0" >$I2C_DBG/fail_next
	answer 01 1
	[ -e $I2C/devices/1-0031 ] && echo 0x31 >$I2C/devices/i2c-1/delete_device
	modprobe oxel 2>/dev/null
	[ -e $DEV/driver ] || bind i2c $DRV 1-0030 2>/dev/null
}
trap cleanup EXIT

tcase "files and modes; the adapter offers what the probe demands"
expect_files $DEV "device_version 444 device_mode 444 module_power 664
	module_boot_failures 444 signal_led_mode 220"
expect_read $I2C_DBG/functionality '0x0eff0009\n'
expect_no_read $DEV/signal_led_mode
for attr in device_version device_mode module_boot_failures; do
	expect_no_write $DEV/$attr
done

tcase "each query is a Send Byte, then a separate Receive Byte"
# file, command, answer, text shown
for row in 'device_version 00 12 12' 'device_version 00 0 0' 'device_version 00 255 255' \
	'device_mode 01 5 5' 'device_mode 01 0 0' \
	'module_boot_failures 22 12 12\n' 'module_boot_failures 22 0 0\n' \
	'module_power 21 1 asserted' 'module_power 21 0 deasserted'; do
	set -- $row
	answer $2 $3
	bus_clear
	expect_read $DEV/$1 "$4"
	expect_bus "30 W $2;30 R 1;"
done
expect_no_log "$P"

tcase "a module power answer other than 0 or 1 reads unknown and is logged"
for v in 2 255; do
	answer 21 $v
	log_mark
	expect_read $DEV/module_power unknown
	expect_log 3 "$P Module Power: Invalid power state: $v"
done
answer 21 0

tcase "settings are one Write Byte each"
echo >$I2C_DBG/mcu_settings
# file, text, command, data
for row in 'module_power assert\n 20 01' 'module_power deassert 20 00' \
	'signal_led_mode red 10 02' 'signal_led_mode green\n 10 03' 'signal_led_mode off 10 00'; do
	set -- $row
	bus_clear
	expect_write $DEV/$1 "$2"
	expect_bus "30 W $3 $4;"
	expect_eq "setting 0x$3" "$(grep "^0x$3 " $I2C_DBG/mcu_settings)" "0x$3 $(($4))"
done

tcase "words that are not accepted send nothing"
for word in Red blue 'red_' '_red' 'red\r\n' 'red\n\n' RED 1; do
	word=$(echo "$word" | tr _ ' ')
	bus_clear
	log_mark
	expect_write_error $DEV/signal_led_mode "$word" EINVAL
	expect_log 3 "$P $(kmsg_text 'LED Mode: Invalid input string: %s' "$word")"
	expect_bus ""
done
for word in ASSERT asserted 'assert_' 'assert\r\n' 1 enable; do
	word=$(echo "$word" | tr _ ' ')
	bus_clear
	log_mark
	expect_write_error $DEV/module_power "$word" EINVAL
	expect_log 3 "$P $(kmsg_text 'Module Power: Invalid input string: %s' "$word")"
	expect_bus ""
done

tcase "a failed command or answer reads unknown, with the step's message"
# file, write message, read message
while IFS='|' read -r attr wmsg rmsg; do
	echo "30 1" >$I2C_DBG/fail_next
	log_mark
	expect_read $DEV/$attr unknown
	expect_log 3 "$P $wmsg"
	echo "30 1 1" >$I2C_DBG/fail_next
	log_mark
	expect_read $DEV/$attr unknown
	expect_log 3 "$P $rmsg"
done <<EOF
device_version|Unable to write version command byte|Unable to read device version
device_mode|Unable to write mode command byte|Unable to read device mode
module_boot_failures|Unable to write boot_failures command byte|Unable to read device boot_failures
module_power|Unable to write power_state command byte|Unable to read device power_state
EOF

tcase "a store whose Write Byte fails returns -EINVAL, not the bus error"
echo "30 1" >$I2C_DBG/fail_next
log_mark
expect_write_error $DEV/module_power assert EINVAL
expect_log 3 "$P Module Power: Set a new module power state"
echo "30 1" >$I2C_DBG/fail_next
log_mark
expect_write_error $DEV/signal_led_mode green EINVAL
expect_log 3 "$P LED Mode: Unable to set Signal LED Mode"

tcase "a silent microcontroller reads unknown everywhere; answers again after"
echo 1 >$I2C_DBG/mcu_silent
for attr in device_version device_mode module_boot_failures module_power; do
	expect_read $DEV/$attr unknown
done
expect_write_error $DEV/signal_led_mode red EINVAL
echo 0 >$I2C_DBG/mcu_silent
answer 00 7
expect_read $DEV/device_version 7

tcase "unbind drives the reset line to 0 and sends nothing"
trace_begin
bus_clear
unbind i2c $DRV 1-0030
expect_unbound i2c 1-0030
expect_trace "external_ctrl_tx=0" $TX
expect_bus ""

tcase "a probe that finds the microcontroller answering makes no pulse"
answer 01 5
trace_begin
bus_clear
log_mark
bind i2c $DRV 1-0030
expect_bound i2c $DRV 1-0030
expect_trace "external_ctrl_tx=1" $TX
expect_bus "30 W 01;30 R 1;"
expect_log 6 "$P Probing Oxel Control V0.0.1"
expect_log 6 "$P Oxel controller created"
expect_no_log "reset"
expect_read $DEV/device_mode 5

tcase "a mode answer of 0 counts as silence: one low pulse, a second test"
answer 01 0
unbind i2c $DRV 1-0030
trace_begin
bus_clear
log_mark
bind i2c $DRV 1-0030
expect_bound i2c $DRV 1-0030
expect_trace "external_ctrl_tx=1 external_ctrl_tx=0 external_ctrl_tx=1" $TX
expect_bus "30 W 01;30 R 1;30 W 01;30 R 1;"
expect_log 3 "$P Unable to communicate with device. Trying to reset device"
expect_log 6 "Oxel: Resetting active low"
expect_log 6 "Oxel: Returning HIGH"
expect_log 3 "$P Unable to communicate with device after reset inversion"
expect_log 6 "$P Oxel controller created"

tcase "a silent microcontroller: reset pulse, and the driver binds all the same"
answer 01 3
echo 1 >$I2C_DBG/mcu_silent
unbind i2c $DRV 1-0030
trace_begin
log_mark
bind i2c $DRV 1-0030
expect_bound i2c $DRV 1-0030
expect_trace "external_ctrl_tx=1 external_ctrl_tx=0 external_ctrl_tx=1" $TX
expect_log_count 2 3 "$P Unable to write mode command byte"
expect_log 3 "$P Unable to communicate with device. Trying to reset device"
expect_log 6 "Oxel: Resetting active low"
expect_log 6 "Oxel: Returning HIGH"
expect_log 3 "$P Unable to communicate with device after reset inversion"
expect_log 6 "$P Oxel controller created"
for attr in device_version device_mode module_boot_failures module_power; do
	expect_read $DEV/$attr unknown
done
echo 0 >$I2C_DBG/mcu_silent
expect_read $DEV/device_mode 3

tcase "an adapter without word data is refused, naming byte data and I2C block"
unbind i2c $DRV 1-0030
echo 0x0e9f0009 >$I2C_DBG/functionality
trace_begin
log_mark
bind i2c $DRV 1-0030 2>/dev/null && fail "bind succeeded on an adapter without word data"
expect_unbound i2c 1-0030
expect_log 3 "i2c i2c-1: doesn't support I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_I2C_BLOCK"
expect_trace "" $TX
echo 0x0eff0009 >$I2C_DBG/functionality
bind i2c $DRV 1-0030
expect_bound i2c $DRV 1-0030

tcase "the I2C device name binds a client without a reset line"
log_mark
echo "oxel-control 0x31" >$I2C/devices/i2c-1/new_device
expect_bound i2c $DRV 1-0031
expect_log 3 "$DRV 1-0031: Unable to detect external_ctrl_tx"
expect_log 3 "$DRV 1-0031: Unable to communicate with device after reset inversion"
expect_read $I2C/devices/1-0031/device_version unknown
echo 0x31 >$I2C/devices/i2c-1/delete_device
[ ! -e $I2C/devices/1-0031 ] || fail "1-0031 was not deleted"

tcase "unloading unbinds and lowers the line; the alias loads the module again"
trace_begin
rmmod oxel || fail "rmmod oxel failed"
expect_unbound i2c 1-0030
expect_trace "external_ctrl_tx=0" $TX
log_mark
modprobe "$(cat $DEV/modalias)" || fail "modprobe by the client's alias failed"
expect_bound i2c $DRV 1-0030
expect_log 6 "$P Oxel controller created"
expect_trace "external_ctrl_tx=0 external_ctrl_tx=1" $TX

suite_end
