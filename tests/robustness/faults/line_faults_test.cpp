// Faults injected into probe of one control-line driver, swept: every
// allocation in turn, every line request with each kind of error, and the
// attribute group's creation. Each sweep step runs on a fresh kernel and
// must end with the result the driver's rules give, nothing bound that
// should not be, every line released after unbinding, and nothing left
// behind at shutdown; a clean binding afterwards must work in full.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "exercise.hpp"
#include "figures.hpp"
#include "host/kernel.hpp"
#include "line_driver.hpp"
#include "oracles.hpp"
#include "test_board.hpp"

extern "C" {
#include <linux/device.h>
}

using ::testing::IsEmpty;

namespace {

using namespace robustness;

const LineDriver& driver()
{
    return line_driver(ROBUSTNESS_MODULE);
}

// Unbinds, checks what unbinding must leave, binds again cleanly and runs
// the board through once more.
std::vector<std::string> rebind_clean(TestBoard& board)
{
    std::vector<std::string> problems;
    const auto obtained = obtained_lines(board);
    if (!host::bound_driver(board.dev()).empty()) {
        EXPECT_EQ(host::unbind_device(board.dev()), 0);
        problems = check_released(board, obtained);
    }
    EXPECT_EQ(host::devres_live(board.dev()), 0);
    EXPECT_EQ(host::bind_device(board.dev(), driver().driver), 0);
    for (auto& p : check_bound(board, {}))
        problems.push_back("clean rebinding: " + p);
    for (auto& p : exercise(board))
        problems.push_back("clean rebinding: " + p);
    return problems;
}

std::vector<std::string> device_lines(const ::device& dev)
{
    std::vector<std::string> out;
    for (const auto& rec : host::klog()) {
        if (rec.device == dev_name(&dev))
            out.push_back(rec.text);
    }
    return out;
}

// The allocations a clean probe makes.
std::size_t probe_allocations()
{
    host::Kernel kernel;
    TestBoard board(driver());
    board.plug();
    const std::size_t before = host::memory_stats().allocations;
    EXPECT_EQ(host::load_module(driver().module), 0);
    EXPECT_THAT(check_bound(board, {}), IsEmpty());
    const std::size_t made = host::memory_stats().allocations - before;
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    return made;
}

TEST(LineFaults, EveryAllocationOfProbeFailsInTurn)
{
    const std::size_t allocations = probe_allocations();
    // The line record, then one record per line obtained.
    ASSERT_EQ(allocations, 1 + driver().lines.size());
    for (std::size_t n = 1; n <= allocations + 1; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        host::Kernel kernel;
        TestBoard board(driver());
        board.plug();
        host::fail_allocation(n);
        ASSERT_EQ(host::load_module(driver().module), 0);
        host::fail_allocation(0);
        if (n == 1) {
            // The record itself: probe fails after its banner, with no
            // files and nothing held.
            EXPECT_EQ(host::bound_driver(board.dev()), "");
            EXPECT_THAT(host::sysfs_files(board.dev()), IsEmpty());
            EXPECT_EQ(device_lines(board.dev()).size(), 1u);
            EXPECT_THAT(obtained_lines(board), IsEmpty());
            EXPECT_EQ(host::bind_device(board.dev(), driver().driver), 0);
            EXPECT_THAT(check_bound(board, {}), IsEmpty());
        } else if (n <= allocations) {
            // A line's record: that line is absent for this binding only.
            const std::string lost = driver().lines[n - 2].con_id;
            EXPECT_THAT(check_bound(board, {lost}), IsEmpty()) << lost;
            EXPECT_THAT(exercise(board), IsEmpty()) << lost;
        } else {
            EXPECT_THAT(check_bound(board, {}), IsEmpty());
        }
        EXPECT_THAT(rebind_clean(board), IsEmpty());
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", driver().module, "allocation", static_cast<long long>(allocations));
}

TEST(LineFaults, EveryLineRequestFailsInTurnWithEachError)
{
    const int errors[] = {-EBUSY, -EPROBE_DEFER, -ENOENT, -EIO, -ENOMEM, -EINVAL};
    long long injected = 0;
    for (const auto& line : driver().lines) {
        for (const int error : errors) {
            SCOPED_TRACE(line.con_id + " request fails with " + std::to_string(error));
            host::Kernel kernel;
            TestBoard board(driver());
            board.plug();
            host::fail_gpio_request(line.con_id, error);
            ASSERT_EQ(host::load_module(driver().module), 0);
            EXPECT_THAT(check_bound(board, {line.con_id}), IsEmpty());
            EXPECT_THAT(exercise(board), IsEmpty());
            // The driver says nothing of a line it could not have.
            for (const auto& text : device_lines(board.dev()))
                EXPECT_EQ(text.find("No GPIO"), std::string::npos) << text;
            host::fail_gpio_request(line.con_id, 0);
            EXPECT_THAT(rebind_clean(board), IsEmpty());
            EXPECT_THAT(kernel.shutdown(), IsEmpty());
            ++injected;
        }
    }
    report_figure("faults", driver().module, "line-request", injected);
}

TEST(LineFaults, LineControllerLateStaysAbsentUntilRebound)
{
    host::Kernel kernel;
    TestBoard board(driver());
    board.plug();
    ASSERT_EQ(host::load_module(driver().module), 0);
    ASSERT_EQ(host::unbind_device(board.dev()), 0);
    host::fail_gpio_request(driver().lines.front().con_id, -EPROBE_DEFER);
    ASSERT_EQ(host::bind_device(board.dev(), driver().driver), 0);
    EXPECT_THAT(check_bound(board, {driver().lines.front().con_id}), IsEmpty());
    host::fail_gpio_request(driver().lines.front().con_id, 0);
    EXPECT_THAT(rebind_clean(board), IsEmpty());
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("faults", driver().module, "line-request", 1);
}

TEST(LineFaults, GroupCreationFailsWithEachError)
{
    const int errors[] = {-ENOMEM, -EEXIST, -EIO, -EINVAL};
    for (const int error : errors) {
        SCOPED_TRACE("group creation fails with " + std::to_string(error));
        host::Kernel kernel;
        TestBoard board(driver());
        board.plug();
        ASSERT_EQ(host::load_module(driver().module), 0);
        ASSERT_EQ(host::unbind_device(board.dev()), 0);
        host::klog_clear();
        host::fail_group_creation(error);
        EXPECT_EQ(host::bind_device(board.dev(), driver().driver), error);
        EXPECT_EQ(host::bound_driver(board.dev()), "");
        EXPECT_THAT(host::sysfs_files(board.dev()), IsEmpty());
        EXPECT_THAT(obtained_lines(board), IsEmpty());
        EXPECT_EQ(host::devres_live(board.dev()), 0);
        const auto lines = device_lines(board.dev());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to create sysfs entries"),
                  lines.end());
        EXPECT_THAT(rebind_clean(board), IsEmpty());
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", driver().module, "group-creation", std::size(errors));
}

// The power block that config_reset_pin reads: missing from the tree, or
// its mapping refused, on every read; the read fails with EINVAL and its
// message, and holds no node reference or mapping afterwards. Mapped, the
// power-switch field decides the word.
TEST(LineFaults, PowerBlockMissingOrUnmappableOnEveryRead)
{
    if (!driver().needs_power_node())
        GTEST_SKIP() << driver().module << " reads no power block";
    constexpr int reads = 3;
    long long injected = 0;
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "the mapping fails" : "no node named power");
        host::Kernel kernel;
        TestBoard board(driver(), 0, 0, "board", present);
        board.plug();
        ASSERT_EQ(host::load_module(driver().module), 0);
        host::fail_iomap(present);
        for (int i = 0; i < reads; ++i) {
            host::klog_clear();
            EXPECT_EQ(host::sysfs_read(board.dev(), "config_reset_pin").ret, -EINVAL);
            const auto log = host::klog();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].level, host::LogLevel::err);
            EXPECT_EQ(log[0].device, "");  // a plain printk line
            EXPECT_EQ(log[0].text, present ? "Unable to map pswitch state\n" : "Unable to find pswitch state\n");
            EXPECT_EQ(host::mappings_live(), 0);
            if (present) {
                EXPECT_EQ(host::node_references(*board.power_node()), 0);
            }
            ++injected;
        }
        host::fail_iomap(false);
        EXPECT_THAT(exercise(board), IsEmpty());
        if (present) {
            // The field is bits 21:20; the word follows it, one word for
            // the pin at rest and the other otherwise.
            std::vector<std::string> words;
            for (std::uint32_t field = 0; field < 4; ++field) {
                board.set_power_status(field << 20 | 0x000fffff);
                words.push_back(host::sysfs_read(board.dev(), "config_reset_pin").data);
            }
            EXPECT_NE(words[0], words[1]);
            EXPECT_EQ(host::node_references(*board.power_node()), 0);
        }
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", driver().module, "power-block", injected);
}

}  // namespace
