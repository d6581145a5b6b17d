#!/bin/sh
# VorskMkII, the serial interface board: line files, the modem-control
# mask, the bare node, unbinding and unloading.
. /usr/share/board/tests/lib.sh
line_suite vorskMkII vorsk_mkII vorsk-mkii
INPUTS='remote_int|remote_int
serial_n_invalid|serial_n_invalid
power_n_fault|power_n_fault
serial_rts|rts
serial_dtr|dtr'
# attribute|line|invalid-word message|absent-line messages
OUTPUTS='serial_cts|cts|VX2: Invalid CTS input string: %s|CTS: No GPIO set|CTS: No GPIO set
serial_dsr|dsr|VX2: Invalid DSR input string: %s|DSR: No GPIO set|DSR: No GPIO set
serial_dcd|dcd|VX2: Invalid DCD input string: %s|DCD: No GPIO set|DCD: No GPIO set
serial_ri|ri|VX2: Invalid RI input string: %s|RI: No GPIO set|RI: No GPIO set'
OUT_LINES="vorsk.cts vorsk.dsr vorsk.dcd vorsk.ri"

cleanup() {
	nodes_restore
	for l in remote_int serial_n_invalid power_n_fault rts dtr; do drive vorsk.$l 0; done
	$IO write $FULL/serial_control_lines 0 >/dev/null
}
trap cleanup EXIT

tcase "1 files and modes, on the complete and the bare node"
for dir in $FULL $BARE; do
	expect_files $dir "remote_int 444 serial_n_invalid 444 power_n_fault 444
		serial_control_lines 664 serial_cts 664 serial_rts 444 serial_dtr 444
		serial_dsr 664 serial_dcd 664 serial_ri 664"
done

tcase "2 after probe every output is deasserted, at logical 0"
for attr in serial_cts serial_dsr serial_dcd serial_ri; do
	expect_read $FULL/$attr deasserted
done
for l in $OUT_LINES; do
	expect_level $l 0
done

tcase "3 inputs driven through their pulls read asserted and deasserted"
ctrl_inputs $FULL vorsk asserted deasserted "$INPUTS"
expect_no_log "$P"

tcase "4 outputs follow assert and deassert, with or without a newline"
ctrl_outputs $FULL vorsk assert deassert asserted deasserted "$OUTPUTS"

tcase "5 a store writes its own line only, once per write"
trace_begin
expect_write $FULL/serial_dsr assert
expect_write $FULL/serial_dsr assert
expect_write $FULL/serial_ri assert
expect_write $FULL/serial_dsr deassert
expect_trace "dsr=1 dsr=1 ri=1 dsr=0" $OUT_LINES
expect_write $FULL/serial_ri deassert

tcase "6 invalid words are refused, logged as written, and move no line"
ctrl_invalid $FULL vorsk "$P" assert deassert "$(bad_words assert) enable" "$OUTPUTS"

tcase "7 the mask shows the six modem lines"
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

tcase "8 a mask store sets all four outputs from its bits, in order"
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

tcase "9 a mask that does not convert is refused and logged as written"
expect_write $FULL/serial_control_lines 1E0
for text in 80000000 '\n' 0x '1 2' 12g ' 1' 'x1' '1E0\n\n' 100000000 '--1'; do
	log_mark
	expect_write_error $FULL/serial_control_lines "$text" EINVAL
	shown=$(echo "$text" | sed 's/\\n/\\x0a/g')
	expect_log 3 "$P VX2: Unable to convert $shown to a control line mask"
done
expect_read $FULL/serial_control_lines 01E0
expect_write $FULL/serial_control_lines 0

tcase "10 read-only files cannot be opened for writing"
for attr in remote_int serial_n_invalid power_n_fault serial_rts serial_dtr; do
	expect_no_write $FULL/$attr
done

tcase "11 the bare node: unknown everywhere, absent-line errors"
ctrl_absent $BARE "$PB" assert deassert EIO "$INPUTS
$OUTPUTS"
expect_read $BARE/serial_control_lines 0000
log_mark
expect_write $BARE/serial_control_lines 1E0
expect_read $BARE/serial_control_lines 0000
expect_no_log "$PB"

tcase "12 unbind sets the outputs to 0 in remove order; bind starts at 0"
expect_write $FULL/serial_control_lines 1E0
trace_begin
unbind platform $DRV vorsk-mkii
expect_unbound platform vorsk-mkii
[ ! -e $FULL/serial_cts ] || fail "serial_cts is still there after unbind"
expect_trace "dcd=0 ri=0 dsr=0 cts=0" $OUT_LINES vorsk.rts vorsk.dtr
drive vorsk.rts 1
trace_begin
log_mark
bind platform $DRV vorsk-mkii
expect_bound platform $DRV vorsk-mkii
expect_log 6 "$P Probing VorskMkII V0.0.5"
expect_log 6 "$P VorskMkII controller created"
expect_trace "cts=0 dsr=0 ri=0 dcd=0" $OUT_LINES vorsk.rts vorsk.dtr
expect_read $FULL/serial_control_lines 0004
drive vorsk.rts 0
for l in $OUT_LINES; do
	expect_level $l 0
done

tcase "13 unloading ends both bindings; the device alias loads the module again"
expect_write $FULL/serial_control_lines 1E0
trace_begin
rmmod vorskMkII || fail "rmmod vorskMkII failed"
expect_unbound platform vorsk-mkii
expect_unbound platform vorsk-mkii-bare
expect_trace "dcd=0 ri=0 dsr=0 cts=0" $OUT_LINES
log_mark
modprobe "$(cat $FULL/modalias)" || fail "modprobe by the node's alias failed"
expect_bound platform $DRV vorsk-mkii
expect_bound platform $DRV vorsk-mkii-bare
expect_log 6 "$P Probing VorskMkII V0.0.5"
expect_log 6 "$PB VorskMkII controller created"
expect_read $FULL/serial_control_lines 0000
expect_read $BARE/serial_cts unknown

suite_end
