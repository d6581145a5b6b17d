#!/bin/sh
# TrivaneMkII, the RF-module carrier: the power pair, the word files, the
# lines without files, config_reset_pin from the power block, the bare
# node, unbinding and unloading.
. /usr/share/board/tests/lib.sh
# Its lines, files and texts: tests/trivaneMkII/line_driver.table.
line_suite trivaneMkII trivane_mkII trivane-mkii
# HW_POWER_STS: offset 0xc0 of the node "power", RAM at 0x07f00000
POWER_STS=0x07f000c0
# The word files by their words.
outputs_taking assert
TOGGLES=$ROWS
outputs_taking enable
USB=$ROWS

cleanup() {
	nodes_restore
	inputs_low
	devmem $POWER_STS 32 0
	outputs_off $FULL
	unbind platform $DRV trivane-mkii && bind platform $DRV trivane-mkii
}
trap cleanup EXIT

all_on() {
	expect_write $FULL/rf_power enable
	expect_write $FULL/rf_usb enable
	expect_write $FULL/rf_control assert
	expect_write $FULL/rf_reset assert
}

tcase "files and modes; no files for rf_power_drain and rf_net_led"
for dir in $FULL $BARE; do
	expect_files $dir "$FILES"
done

tcase "after probe: power disabled and not drained, outputs at 0, rf_net_led claimed"
expect_read $FULL/rf_power disabled
expect_read $FULL/rf_usb disabled
expect_read $FULL/rf_control deasserted
expect_read $FULL/rf_reset deasserted
for l in $OUT_LINES; do expect_level $l 0; done
grep -Eq '\(trivane2\.rf_net_led +\|rf_net_led +\) in ' $DBG/gpio ||
	fail "rf_net_led is not claimed as an input: $(grep rf_net_led $DBG/gpio)"

tcase "enable releases the drain, then powers; disable the other way round"
trace_begin
expect_write $FULL/rf_power enable
expect_trace "rf_power_drain=0 rf_power=1" $OUT_LINES
expect_read $FULL/rf_power enabled
expect_level trivane2.rf_power 1
expect_level trivane2.rf_power_drain 0
trace_begin
expect_write $FULL/rf_power 'disable\n'
expect_trace "rf_power=0 rf_power_drain=1" $OUT_LINES
expect_read $FULL/rf_power disabled
expect_level trivane2.rf_power 0
expect_level trivane2.rf_power_drain 1
trace_begin
expect_write $FULL/rf_power 'enable\n'
expect_trace "rf_power_drain=0 rf_power=1" $OUT_LINES
expect_write $FULL/rf_power disable

tcase "rf_usb takes enable and disable; rf_control and rf_reset assert and deassert"
ctrl_outputs $FULL $BANK enable disable enabled disabled "$USB"
ctrl_outputs $FULL $BANK assert deassert asserted deasserted "$TOGGLES"

tcase "rf_status follows its input"
ctrl_inputs $FULL $BANK asserted deasserted "$INPUTS"
expect_no_log "$P"

tcase "invalid words: fixed messages that do not name the text"
ctrl_invalid $FULL $BANK "$P" enable disable "$(bad_words enable) assert" "$USB"
ctrl_invalid $FULL $BANK "$P" enable disable "$(bad_words enable) assert" "$POWER"
ctrl_invalid $FULL $BANK "$P" assert deassert "$(bad_words assert) enable" "$TOGGLES"
expect_write $FULL/rf_power disable
trace_begin
expect_write_error $FULL/rf_power ENABLE EINVAL
expect_trace "" $OUT_LINES

tcase "the bare node: unknown, -EINVAL and a message for each word"
ctrl_absent $BARE "$PB" enable disable EINVAL "$INPUTS
$USB
$POWER"
ctrl_absent $BARE "$PB" assert deassert EINVAL "$TOGGLES"

tcase "config_reset_pin reads the PSWITCH field of HW_POWER_STS"
# register value, word: the field is bits 21:20, 0 the pin's low level
for row in '0x00000000 deasserted' '0x00300000 asserted' '0xffcfffff deasserted' \
	'0x00300000 asserted' '0x00000000 deasserted'; do
	set -- $row
	devmem $POWER_STS 32 $1
	expect_read $FULL/config_reset_pin $2
	expect_read $BARE/config_reset_pin $2
done
for v in 0x00100000 0x00200000 0xffdfffff; do
	devmem $POWER_STS 32 $v
	w=$($IO read $FULL/config_reset_pin)
	case $w in "ok asserted" | "ok deasserted") ;; *) fail "config_reset_pin at $v reads '$w'" ;; esac
done
devmem $POWER_STS 32 0
expect_no_log "pswitch"

tcase "unbind sets the outputs to 0 in remove order; bind starts at 0"
all_on
trace_begin
unbind platform $DRV trivane-mkii
expect_unbound platform trivane-mkii
expect_trace "$REMOVED" $OUT_LINES $IN_LINES
trace_begin
log_mark
bind platform $DRV trivane-mkii
expect_bound platform $DRV trivane-mkii
expect_log 6 "$P $BANNER"
expect_log 6 "$P $CREATED"
expect_trace "$PROBED" $OUT_LINES $IN_LINES
expect_read $FULL/rf_power disabled

tcase "unloading ends both bindings; the device alias loads the module again"
all_on
trace_begin
rmmod trivaneMkII || fail "rmmod trivaneMkII failed"
expect_unbound platform trivane-mkii
expect_unbound platform trivane-mkii-bare
expect_trace "$REMOVED" $OUT_LINES
log_mark
modprobe "$(cat $FULL/modalias)" || fail "modprobe by the node's alias failed"
expect_bound platform $DRV trivane-mkii
expect_bound platform $DRV trivane-mkii-bare
expect_log 6 "$PB $CREATED"
for l in $OUT_LINES; do expect_level $l 0; done

suite_end
