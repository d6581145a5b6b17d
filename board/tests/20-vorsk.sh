#!/bin/sh
# VorskMkII, the serial interface board: line files, the modem-control
# mask, the bare node, unbinding and unloading.
. /usr/share/board/tests/lib.sh
# Its lines, files and texts: tests/vorskMkII/line_driver.table.
line_suite vorskMkII vorsk_mkII vorsk-mkii
cleanup() {
	nodes_restore
	inputs_low
	outputs_off $FULL
}
trap cleanup EXIT

tcase "files and modes, on the complete and the bare node"
for dir in $FULL $BARE; do
	expect_files $dir "$FILES"
done

tcase "after probe every output is deasserted, at logical 0"
for attr in $OUT_ATTRS; do
	expect_read $FULL/$attr deasserted
done
for l in $OUT_LINES; do
	expect_level $l 0
done

tcase "inputs driven through their pulls read asserted and deasserted"
ctrl_inputs $FULL $BANK asserted deasserted "$INPUTS"
expect_no_log "$P"

tcase "outputs follow assert and deassert, with or without a newline"
ctrl_outputs $FULL $BANK assert deassert asserted deasserted "$OUTPUTS"

tcase "a store writes its own line only, once per write"
trace_begin
expect_write $FULL/serial_dsr assert
expect_write $FULL/serial_dsr assert
expect_write $FULL/serial_ri assert
expect_write $FULL/serial_dsr deassert
expect_trace "dsr=1 dsr=1 ri=1 dsr=0" $OUT_LINES
expect_write $FULL/serial_ri deassert

tcase "invalid words are refused, logged as written, and move no line"
ctrl_invalid $FULL $BANK "$P" assert deassert "$(bad_words assert) enable" "$OUTPUTS"

tcase "the mask shows the six modem lines"
drive vorsk.rts 1
drive vorsk.dtr 1
expect_read $FULL/serial_control_lines 0006
expect_write $FULL/serial_control_lines 1E0
expect_read $FULL/serial_control_lines 01E6
drive vorsk.rts 0
expect_read $FULL/serial_control_lines 01E2
drive vorsk.dtr 0
expect_write $FULL/serial_cts deassert
expect_write $FULL/serial_dcd deassert
expect_read $FULL/serial_control_lines 0180
expect_write $FULL/serial_control_lines 0
expect_read $FULL/serial_control_lines 0000

tcase "a mask store sets all four outputs from its bits, in order"
# written text, then the logical levels of cts dsr dcd ri
for row in '1E0 1 1 1 1' '0 0 0 0 0' '0x20\n 1 0 0 0' '120 1 1 0 0' '6 0 0 0 0' \
	'-1 1 1 1 1' '0X40 0 0 1 0' '-81 1 1 1 0' '7fffffff 1 1 1 1' '80 0 0 0 1' '+100 0 1 0 0' '0 0 0 0 0'; do
	set -- $row
	trace_begin
	expect_write $FULL/serial_control_lines "$1"
	expect_trace "cts=$2 dsr=$3 dcd=$4 ri=$5" $OUT_LINES
	expect_level vorsk.cts "$2"
	expect_level vorsk.dsr "$3"
	expect_level vorsk.dcd "$4"
	expect_level vorsk.ri "$5"
done

tcase "a mask that does not convert is refused and logged as written"
expect_write $FULL/serial_control_lines 1E0
for text in 80000000 '\n' 0x '1 2' 12g ' 1' 'x1' '1E0\n\n' 100000000 '--1'; do
	log_mark
	expect_write_error $FULL/serial_control_lines "$text" EINVAL
	shown=$(echo "$text" | sed 's/\\n/\\x0a/g')
	expect_log 3 "$P VX2: Unable to convert $shown to a control line mask"
done
expect_read $FULL/serial_control_lines 01E0
expect_write $FULL/serial_control_lines 0

tcase "read-only files cannot be opened for writing"
for attr in remote_int serial_n_invalid power_n_fault serial_rts serial_dtr; do
	expect_no_write $FULL/$attr
done

tcase "the bare node: unknown everywhere, absent-line errors"
ctrl_absent $BARE "$PB" assert deassert EIO "$INPUTS
$OUTPUTS"
expect_read $BARE/serial_control_lines 0000
log_mark
expect_write $BARE/serial_control_lines 1E0
expect_read $BARE/serial_control_lines 0000
expect_no_log "$PB"

tcase "unbind sets the outputs to 0 in remove order; bind starts at 0"
expect_write $FULL/serial_control_lines 1E0
trace_begin
unbind platform $DRV vorsk-mkii
expect_unbound platform vorsk-mkii
[ ! -e $FULL/serial_cts ] || fail "serial_cts is still there after unbind"
expect_trace "$REMOVED" $OUT_LINES $IN_LINES
drive vorsk.rts 1
trace_begin
log_mark
bind platform $DRV vorsk-mkii
expect_bound platform $DRV vorsk-mkii
expect_log 6 "$P $BANNER"
expect_log 6 "$P $CREATED"
expect_trace "$PROBED" $OUT_LINES $IN_LINES
expect_read $FULL/serial_control_lines 0004
drive vorsk.rts 0
for l in $OUT_LINES; do
	expect_level $l 0
done

tcase "unloading ends both bindings; the device alias loads the module again"
expect_write $FULL/serial_control_lines 1E0
trace_begin
rmmod vorskMkII || fail "rmmod vorskMkII failed"
expect_unbound platform vorsk-mkii
expect_unbound platform vorsk-mkii-bare
expect_trace "$REMOVED" $OUT_LINES
log_mark
modprobe "$(cat $FULL/modalias)" || fail "modprobe by the node's alias failed"
expect_bound platform $DRV vorsk-mkii
expect_bound platform $DRV vorsk-mkii-bare
expect_log 6 "$P $BANNER"
expect_log 6 "$PB $CREATED"
expect_read $FULL/serial_control_lines 0000
expect_read $BARE/serial_cts unknown

suite_end
