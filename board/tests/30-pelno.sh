#!/bin/sh
# PelnoMkIII, the control-processor and external-board carrier: line
# files with the upper-case words, the bare node, unbinding, unloading.
. /usr/share/board/tests/lib.sh
line_suite pelnoMkIII pelno_mkIII pelno-mkiii
INPUTS='scfg|scfg'
OUTPUTS='npi_int|npi_int|NPI Int: Invalid input string: %s\n|NPI Int: No GPIO set|NPI Int: No GPIO set
control_rp_reset|control_rp_reset|Control RP Reset: Invalid input string: %s\n|Control RP Reset: No GPIO set|Control RP Reset: No GPIO set
control_rp_bootmode|control_rp_bootmode|Control RP Bootmode: Invalid input string: %s\n|Control RP Bootmode: No GPIO set|Control RP Bootmode: No GPIO set
external_reset|external_reset|External Board Reset: Invalid input string: %s\n|External Board Reset: No GPIO set|External Board Reset: No GPIO set
external_bootmode|external_bootmode|External Board Bootmode: Invalid input string: %s\n|External Board Bootmode: No GPIO set|External Board Bootmode: No GPIO set'
OUT_ATTRS="npi_int control_rp_reset control_rp_bootmode external_reset external_bootmode"
OUT_LINES="pelno.npi_int pelno.control_rp_reset pelno.control_rp_bootmode pelno.external_reset pelno.external_bootmode"

cleanup() {
	nodes_restore
	drive pelno.scfg 0
	for a in $OUT_ATTRS; do $IO write $FULL/$a DEASSERT >/dev/null; done
}
trap cleanup EXIT

assert_all() {
	for a in $OUT_ATTRS; do expect_write $FULL/$a ASSERT; done
}

tcase "1 files and modes, on the complete and the bare node"
for dir in $FULL $BARE; do
	expect_files $dir "scfg 444 npi_int 664 control_rp_reset 664
		control_rp_bootmode 664 external_reset 664 external_bootmode 664"
done

tcase "2 after probe every output is deasserted, at logical 0"
for a in $OUT_ATTRS; do expect_read $FULL/$a deasserted; done
for l in $OUT_LINES; do expect_level $l 0; done

tcase "3 scfg follows its input; writing it is refused"
ctrl_inputs $FULL pelno asserted deasserted "$INPUTS"
expect_no_write $FULL/scfg
expect_no_log "$P"

tcase "4 outputs follow ASSERT and DEASSERT, with or without a newline"
ctrl_outputs $FULL pelno ASSERT DEASSERT asserted deasserted "$OUTPUTS"

tcase "5 each store writes its own line only"
trace_begin
expect_write $FULL/control_rp_bootmode ASSERT
expect_write $FULL/control_rp_reset ASSERT
expect_write $FULL/control_rp_reset DEASSERT
expect_write $FULL/control_rp_bootmode DEASSERT
expect_trace "control_rp_bootmode=1 control_rp_reset=1 control_rp_reset=0 control_rp_bootmode=0" $OUT_LINES

tcase "6 lower-case and other invalid words are refused and logged as written"
ctrl_invalid $FULL pelno "$P" ASSERT DEASSERT "$(bad_words ASSERT) assert deassert" "$OUTPUTS"

tcase "7 the bare node: unknown everywhere, -EIO for an absent line"
ctrl_absent $BARE "$PB" ASSERT DEASSERT EIO "$INPUTS
$OUTPUTS"

tcase "8 unbind sets the outputs to 0 in remove order; bind starts at 0"
assert_all
trace_begin
unbind platform $DRV pelno-mkiii
expect_unbound platform pelno-mkiii
[ ! -e $FULL/npi_int ] || fail "npi_int is still there after unbind"
expect_trace "npi_int=0 external_reset=0 external_bootmode=0 control_rp_reset=0 control_rp_bootmode=0" $OUT_LINES pelno.scfg
trace_begin
log_mark
bind platform $DRV pelno-mkiii
expect_bound platform $DRV pelno-mkiii
expect_log 6 "$P Probing PelnoMkIII V0.0.3"
expect_log 6 "$P PelnoMKIII controller created"
expect_trace "npi_int=0 control_rp_reset=0 control_rp_bootmode=0 external_reset=0 external_bootmode=0" $OUT_LINES pelno.scfg
for a in $OUT_ATTRS; do expect_read $FULL/$a deasserted; done

tcase "9 unloading ends both bindings; the device alias loads the module again"
assert_all
trace_begin
rmmod pelnoMkIII || fail "rmmod pelnoMkIII failed"
expect_unbound platform pelno-mkiii
expect_unbound platform pelno-mkiii-bare
expect_trace "npi_int=0 external_reset=0 external_bootmode=0 control_rp_reset=0 control_rp_bootmode=0" $OUT_LINES
log_mark
modprobe "$(cat $FULL/modalias)" || fail "modprobe by the node's alias failed"
expect_bound platform $DRV pelno-mkiii
expect_bound platform $DRV pelno-mkiii-bare
expect_log 6 "$PB Probing PelnoMkIII V0.0.3"
expect_log 6 "$PB PelnoMKIII controller created"
for l in $OUT_LINES; do expect_level $l 0; done

suite_end
