// The second control-processor carrier driver, through its sysfs files
// and lines.
#include <cerrno>

#include "line_driver_suite.hpp"

using ::testing::ElementsAre;

namespace {

const LineDriver& trivane_mkIII = line_driver("trivaneMkIII");

INSTANTIATE_TEST_SUITE_P(TrivaneMkIII, LineDriverTest, ::testing::Values(&trivane_mkIII),
                         line_driver_name);

class TrivaneMkIIITest : public KernelTest {};

TEST_F(TrivaneMkIIITest, EachStoreWritesOnlyItsOwnLine)
{
    // The second line is active-low, so the same words must give the same logical levels whatever
    // the polarity.
    LineBoard board("trivane", trivane_mkIII.compatible,
                    {{"control_rp_reset"}, {"control_rp_bootmode", true}});
    board.plug();
    ASSERT_EQ(host::load_module(trivane_mkIII.module), 0);
    EXPECT_EQ(host::sysfs_write(board.dev(), "control_rp_reset", "ASSERT"), 6);
    EXPECT_EQ(host::sysfs_write(board.dev(), "control_rp_bootmode", "ASSERT"), 6);
    // Both lines are asserted by now, and the mark keeps those earlier sets out of the list
    // checked below. The 9 returned next counts the newline of "DEASSERT\n".
    board.mark();
    EXPECT_EQ(host::sysfs_write(board.dev(), "control_rp_bootmode", "DEASSERT\n"), 9);
    EXPECT_THAT(board.sets(), ElementsAre("control_rp_bootmode=0"));
    EXPECT_TRUE(board.logical("control_rp_reset"));
    EXPECT_EQ(host::sysfs_read(board.dev(), "control_rp_reset").data, "asserted");
    EXPECT_EQ(host::sysfs_read(board.dev(), "control_rp_bootmode").data, "deasserted");
}

}  // namespace
