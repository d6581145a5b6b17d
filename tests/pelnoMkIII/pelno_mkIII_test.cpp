// The control-processor and external-board carrier driver, through its
// sysfs files and lines.
#include <cerrno>

#include "line_driver_suite.hpp"

using ::testing::ElementsAre;

namespace {

const LineDriver& pelno = line_driver("pelnoMkIII");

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
