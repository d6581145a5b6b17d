#!/bin/sh
# PelnoMkIII, the control-processor and external-board carrier: line
# files with the upper-case words, the bare node, unbinding, unloading.
. /usr/share/board/tests/lib.sh
# Its lines, files and texts: tests/pelnoMkIII/line_driver.table.
line_suite pelnoMkIII pelno_mkIII pelno-mkiii
cleanup() {
	nodes_restore
	inputs_low
	outputs_off $FULL
}
trap cleanup EXIT

assert_all() {
	for a in $OUT_ATTRS; do expect_write $FULL/$a ASSERT; done
}

tcase "files and modes, on the complete and the bare node"
for dir in $FULL $BARE; do
	expect_files $dir "$FILES"
done

tcase "after probe every output is deasserted, at logical 0"
for a in $OUT_ATTRS; do expect_read $FULL/$a deasserted; done
for l in $OUT_LINES; do expect_level $l 0; done

tcase "scfg follows its input; writing it is refused"
ctrl_inputs $FULL $BANK asserted deasserted "$INPUTS"
expect_no_write $FULL/scfg
expect_no_log "$P"

tcase "outputs follow ASSERT and DEASSERT, with or without a newline"
ctrl_outputs $FULL $BANK ASSERT DEASSERT asserted deasserted "$OUTPUTS"

tcase "each store writes its own line only"
trace_begin
expect_write $FULL/control_rp_bootmode ASSERT
expect_write $FULL/control_rp_reset ASSERT
expect_write $FULL/control_rp_reset DEASSERT
expect_write $FULL/control_rp_bootmode DEASSERT
expect_trace "control_rp_bootmode=1 control_rp_reset=1 control_rp_reset=0 control_rp_bootmode=0" $OUT_LINES

tcase "lower-case and other invalid words are refused and logged as written"
ctrl_invalid $FULL $BANK "$P" ASSERT DEASSERT "$(bad_words ASSERT) assert deassert" "$OUTPUTS"

tcase "the bare node: unknown everywhere, -EIO for an absent line"
ctrl_absent $BARE "$PB" ASSERT DEASSERT EIO "$INPUTS
$OUTPUTS"

tcase "unbind sets the outputs to 0 in remove order; bind starts at 0"
assert_all
trace_begin
unbind platform $DRV pelno-mkiii
expect_unbound platform pelno-mkiii
[ ! -e $FULL/npi_int ] || fail "npi_int is still there after unbind"
expect_trace "$REMOVED" $OUT_LINES $IN_LINES
trace_begin
log_mark
bind platform $DRV pelno-mkiii
expect_bound platform $DRV pelno-mkiii
expect_log 6 "$P $BANNER"
expect_log 6 "$P $CREATED"
expect_trace "$PROBED" $OUT_LINES $IN_LINES
for a in $OUT_ATTRS; do expect_read $FULL/$a deasserted; done

tcase "unloading ends both bindings; the device alias loads the module again"
assert_all
trace_begin
rmmod pelnoMkIII || fail "rmmod pelnoMkIII failed"
expect_unbound platform pelno-mkiii
expect_unbound platform pelno-mkiii-bare
expect_trace "$REMOVED" $OUT_LINES
log_mark
modprobe "$(cat $FULL/modalias)" || fail "modprobe by the node's alias failed"
expect_bound platform $DRV pelno-mkiii
expect_bound platform $DRV pelno-mkiii-bare
expect_log 6 "$PB $BANNER"
expect_log 6 "$PB $CREATED"
for l in $OUT_LINES; do expect_level $l 0; done

suite_end
