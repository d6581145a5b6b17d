#!/bin/sh
# TrivaneMkIII, the control-processor carrier: two output lines with the
# upper-case words, the bare node, unbinding, unloading.
. /usr/share/board/tests/lib.sh
# Its lines, files and texts: tests/trivaneMkIII/line_driver.table.
line_suite trivaneMkIII trivane_mkIII trivane-mkiii

cleanup() {
	nodes_restore
	outputs_off $FULL
}
trap cleanup EXIT

tcase "files and modes, on the complete and the bare node"
for dir in $FULL $BARE; do
	expect_files $dir "$FILES"
done

tcase "after probe both lines are deasserted, at logical 0"
for a in $OUT_ATTRS; do expect_read $FULL/$a deasserted; done
for l in $OUT_LINES; do expect_level $l 0; done

tcase "outputs follow ASSERT and DEASSERT, with or without a newline"
ctrl_outputs $FULL $BANK ASSERT DEASSERT asserted deasserted "$OUTPUTS"
expect_no_log "$P"

tcase "DEASSERT to the boot mode leaves the reset as it was"
expect_write $FULL/control_rp_reset ASSERT
expect_write $FULL/control_rp_bootmode ASSERT
trace_begin
expect_write $FULL/control_rp_bootmode DEASSERT
expect_trace "control_rp_bootmode=0" $OUT_LINES
expect_level trivane3.control_rp_reset 1
expect_read $FULL/control_rp_reset asserted
expect_write $FULL/control_rp_reset DEASSERT

tcase "lower-case and other invalid words are refused and logged as written"
ctrl_invalid $FULL $BANK "$P" ASSERT DEASSERT "$(bad_words ASSERT) assert" "$OUTPUTS"

tcase "the bare node: unknown, -EIO for an absent line"
ctrl_absent $BARE "$PB" ASSERT DEASSERT EIO "$OUTPUTS"

tcase "unbind sets reset and then boot mode to 0; bind starts at 0"
for a in $OUT_ATTRS; do expect_write $FULL/$a ASSERT; done
trace_begin
unbind platform $DRV trivane-mkiii
expect_unbound platform trivane-mkiii
expect_trace "$REMOVED" $OUT_LINES
trace_begin
log_mark
bind platform $DRV trivane-mkiii
expect_bound platform $DRV trivane-mkiii
expect_log 6 "$P $BANNER"
expect_log 6 "$P $CREATED"
expect_trace "$PROBED" $OUT_LINES

tcase "unloading ends both bindings; the device alias loads the module again"
expect_write $FULL/control_rp_bootmode ASSERT
trace_begin
rmmod trivaneMkIII || fail "rmmod trivaneMkIII failed"
expect_unbound platform trivane-mkiii
expect_unbound platform trivane-mkiii-bare
expect_trace "$REMOVED" $OUT_LINES
log_mark
modprobe "$(cat $FULL/modalias)" || fail "modprobe by the node's alias failed"
expect_bound platform $DRV trivane-mkiii
expect_bound platform $DRV trivane-mkiii-bare
expect_log 6 "$PB $BANNER"
expect_read $BARE/control_rp_reset unknown
expect_read $FULL/control_rp_bootmode deasserted

suite_end
