// The control-processor and external-board carrier driver, through its
// sysfs files and lines.
#include <cerrno>

#include "line_driver_suite.hpp"

using ::testing::ElementsAre;

namespace {

// One table serves both the parameterised suite, which is handed its address, and the separate
// test below, which takes the compatible string and module name from it. The scfg entry is the odd
// one out: false in lines, mode 0444, a read-only line file, and no place in remove_order.
const LineDriverDesc pelno = {
    .module = "pelnoMkIII",
    .driver = "pelno_mkIII",
    .compatible = "velkrant,pelno_mkIII",
    .description = "PelnoMkIII",
    .banner = "Probing PelnoMkIII V0.0.3\n",
    .created = "PelnoMKIII controller created\n",
    .absent_error = -EIO,
    .lines = {{"scfg", false},
              {"npi_int", true},
              {"control_rp_reset", true},
              {"control_rp_bootmode", true},
              {"external_reset", true},
              {"external_bootmode", true}},
    .files = {{"scfg", 0444},
              {"npi_int", 0664},
              {"control_rp_reset", 0664},
              {"control_rp_bootmode", 0664},
              {"external_reset", 0664},
              {"external_bootmode", 0664}},
    .line_files = {read_only_line_file("scfg", upper_case_words()),
                   upper_case_line_file("npi_int", "NPI Int"),
                   upper_case_line_file("control_rp_reset", "Control RP Reset"),
                   upper_case_line_file("control_rp_bootmode", "Control RP Bootmode"),
                   upper_case_line_file("external_reset", "External Board Reset"),
                   upper_case_line_file("external_bootmode", "External Board Bootmode")},
    .remove_order = {"npi_int", "external_reset", "external_bootmode", "control_rp_reset",
                     "control_rp_bootmode"},
};

// The suite keeps a pointer, so the table must outlive the tests; its namespace scope ensures
// that.
INSTANTIATE_TEST_SUITE_P(PelnoMkIII, LineDriverTest, ::testing::Values(&pelno), line_driver_name);

class PelnoTest : public KernelTest {};

TEST_F(PelnoTest, BoardWithoutExternalLinesReportsThemAbsent)
{
    LineBoard board("pelno", pelno.compatible,
                    {{"scfg"}, {"npi_int"}, {"control_rp_reset"}, {"control_rp_bootmode"}});
    board.plug();
    ASSERT_EQ(host::load_module(pelno.module), 0);
    // A read of an absent line still yields text, "unknown", while a write to it fails with -EIO.
    EXPECT_EQ(host::sysfs_read(board.dev(), "external_reset").data, "unknown");
    EXPECT_EQ(host::sysfs_read(board.dev(), "external_bootmode").data, "unknown");
    // ElementsAre matches the whole log in order, so messages from plugging and loading must go
    // first.
    host::klog_clear();
    EXPECT_EQ(host::sysfs_write(board.dev(), "external_reset", "ASSERT"), -EIO);
    EXPECT_EQ(host::sysfs_write(board.dev(), "external_bootmode", "DEASSERT\n"), -EIO);
    EXPECT_THAT(device_log(board.dev()), ElementsAre("err: External Board Reset: No GPIO set",
                                                     "err: External Board Bootmode: No GPIO set"));
    // The lines that are present keep working beside the absent ones. The result 7 is the six
    // letters of ASSERT plus the newline, so the whole input counts as consumed.
    EXPECT_EQ(host::sysfs_write(board.dev(), "control_rp_reset", "ASSERT\n"), 7);
    EXPECT_EQ(host::sysfs_read(board.dev(), "control_rp_reset").data, "asserted");
}

}  // namespace
