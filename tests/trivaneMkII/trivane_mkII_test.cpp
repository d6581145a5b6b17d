// The RF-module carrier driver, through its sysfs files, its lines and the
// SoC's power block.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "line_driver_suite.hpp"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Runs the shared suite for the RF carrier and adds what it does not cover: the switching order of
// the power pair and the config_reset_pin file. The pair is tested by replaying the recorded GPIO
// sets, so an overlap in the middle of a store shows even if the end state is right. The
// config_reset_pin tests change the registers of a simulated "power" node and watch that reads
// leave no node reference or mapping behind. Boards are bound through TrivaneTest, with the lines
// a test wants present.
const LineDriver& trivane_mkII = line_driver("trivaneMkII");

// The shared tests get names of the form TrivaneMkII/LineDriverTest.<test>/<module>.
INSTANTIATE_TEST_SUITE_P(TrivaneMkII, LineDriverTest, ::testing::Values(&trivane_mkII),
                         line_driver_name);

// The power pair's logical values as the sets leave them, checked after
// every set: true if at some moment both were at 1. Both start at 0, as
// the lines are requested.
bool power_and_drain_ever_both_on(const std::vector<std::string>& sets)
{
    bool power = false;
    bool drain = false;
    for (const auto& s : sets) {
        // Compares whole entries, so sets of the drain are not taken for sets of the power line,
        // and other lines are passed over.
        if (s == "rf_power=1" || s == "rf_power=0")
            power = s.back() == '1';
        if (s == "rf_power_drain=1" || s == "rf_power_drain=0")
            drain = s.back() == '1';
        // Checked after each set, not at the end: "rf_power_drain=1", "rf_power=1",
        // "rf_power_drain=0" ends well but still counts as an overlap.
        if (power && drain)
            return true;
    }
    return false;
}

constexpr std::uint64_t power_block = 0x80044000;
// The registers are held as 32-bit words, so byte offset 0xc0 is word 48.
constexpr std::size_t hw_power_sts = 0xc0 / 4;  // word index of the status register
constexpr std::uint32_t pswitch_shift = 20;
// The field is two bits wide, bits 20 and 21, which makes the mask 0x00300000.
constexpr std::uint32_t pswitch_mask = 3u << pswitch_shift;

// Holds one board and, for the tests that need it, the power node. Unlike the suite's bind, this
// one loads the module without asking whether it is loaded, so a test binds once.
class TrivaneTest : public KernelTest {
protected:
    void bind(const std::vector<LineSpec>& lines)
    {
        board = std::make_unique<LineBoard>("trivane", trivane_mkII.compatible, lines);
        board->plug();
        ASSERT_EQ(host::load_module(trivane_mkII.module), 0);
        ASSERT_EQ(host::bound_driver(board->dev()), trivane_mkII.driver);
    }

    // Every line present; the drain line active-low.
    void bind_full()
    {
        // With this mix an enabled pair has both pins high (power at 1, drain at 0 but active-low)
        // and a disabled pair both low. The tests therefore compare logical values, not levels.
        bind({{"rf_power"},
              {"rf_power_drain", true},
              {"rf_status"},
              {"rf_usb"},
              {"rf_control"},
              {"rf_reset"},
              {"rf_net_led"}});
    }

    ::device& dev() { return board->dev(); }
    host::ReadResult read(const std::string& file) { return host::sysfs_read(dev(), file); }
    long write(const std::string& file, const std::string& text)
    {
        return host::sysfs_write(dev(), file, text);
    }

    // The "power" node with the power block's registers.
    std::vector<std::uint32_t>& add_power_block()
    {
        // Fills the power member as well, which the tests use to count node references. The
        // returned words are the live registers: a test may change them between reads.
        power = &host::add_dt_node("power", "fsl,imx28-power");
        return host::add_reg_range(*power, power_block, 0x100);
    }

    std::unique_ptr<LineBoard> board;
    // Null until a test adds the node; a board without it is a case of its own.
    host::DtNode* power = nullptr;
};

TEST_F(TrivaneTest, PowerStoreReleasesTheDrainFirstAndAppliesItLast)
{
    struct Case {
        std::string text;
        std::vector<std::string> sets;
        std::string shown;
    };
    // The cases build on each other: the second enables a pair that is already enabled and the
    // fourth disables a disabled one, and both must still set both lines in the same order.
    const Case cases[] = {
        {"enable", {"rf_power_drain=0", "rf_power=1"}, "enabled"},
        {"enable\n", {"rf_power_drain=0", "rf_power=1"}, "enabled"},
        {"disable\n", {"rf_power=0", "rf_power_drain=1"}, "disabled"},
        {"disable", {"rf_power=0", "rf_power_drain=1"}, "disabled"},
        {"enable\n", {"rf_power_drain=0", "rf_power=1"}, "enabled"},
    };
    bind_full();
    // After the probe both lines are at 0, so the power is off but the drain is not yet applied.
    // That state also reads as "disabled".
    EXPECT_EQ(read("rf_power").data, "disabled");
    EXPECT_FALSE(board->logical("rf_power"));
    EXPECT_FALSE(board->logical("rf_power_drain"));
    for (const auto& c : cases) {
        board->mark();
        EXPECT_EQ(write("rf_power", c.text), static_cast<long>(c.text.size())) << c.text;
        EXPECT_THAT(board->sets(), ElementsAreArray(c.sets)) << c.text;
        // The shown word gives both expected values, since after a store the drain is the opposite
        // of the power.
        const bool on = c.shown == "enabled";
        EXPECT_EQ(board->logical("rf_power"), on) << c.text;
        EXPECT_EQ(board->logical("rf_power_drain"), !on) << c.text;
        const auto r = read("rf_power");
        EXPECT_EQ(r.data, c.shown) << c.text;
        EXPECT_EQ(r.ret, static_cast<long>(c.shown.size())) << c.text;
    }
}

TEST_F(TrivaneTest, PowerStoresInAnyOrderNeverLeaveBothLinesOn)
{
    bind_full();
    board->mark();
    for (const auto* word : {"enable", "enable", "disable", "disable", "enable", "disable",
                             "enable\n", "disable\n", "disable", "enable"})
        ASSERT_GT(write("rf_power", word), 0) << word;
    // The stores' own messages are not in the way of the other files.
    ASSERT_GT(write("rf_usb", "enable"), 0);
    const auto sets = board->sets();
    // Ten power stores with two sets each, and one set from rf_usb.
    EXPECT_EQ(sets.size(), 21u);
    EXPECT_FALSE(power_and_drain_ever_both_on(sets));
}

TEST_F(TrivaneTest, ConcurrentEnableAndDisableNeverOverlap)
{
    constexpr int rounds = 3000;
    bind_full();
    board->mark();
    // Each thread fills a result vector of its own, so the two share nothing but the driver.
    auto store = [this](const std::string& word, std::vector<long>& results) {
        for (int i = 0; i < rounds; ++i)
            results.push_back(host::sysfs_write(dev(), "rf_power", word));
    };
    std::vector<long> enabled;
    std::vector<long> disabled;
    {
        // Both threads are joined at the end of this block, before the results and the sets are
        // read.
        std::jthread a(store, "enable", std::ref(enabled));
        std::jthread b(store, "disable", std::ref(disabled));
    }
    // 6 and 7 are the lengths of the two words: no store may fail or be cut short.
    EXPECT_EQ(std::count(enabled.begin(), enabled.end(), 6), rounds);
    EXPECT_EQ(std::count(disabled.begin(), disabled.end(), 7), rounds);
    const auto sets = board->sets();
    // Two threads, 3000 stores each, two sets a store: 12000 sets.
    EXPECT_EQ(sets.size(), 4u * rounds);
    // Stores that are not kept apart could give drain=0, power=0, power=1, drain=1, which ends
    // with both lines on. The two sets of a store must therefore run as one step.
    EXPECT_FALSE(power_and_drain_ever_both_on(sets));
    // Whichever store came last, the pair is in one of its two states.
    EXPECT_NE(board->logical("rf_power"), board->logical("rf_power_drain"));
}

TEST_F(TrivaneTest, PowerWithoutTheDrainLineSwitchesThePowerAlone)
{
    bind({{"rf_power"}, {"rf_status"}, {"rf_usb"}, {"rf_control"}, {"rf_reset"}, {"rf_net_led"}});
    host::klog_clear();
    board->mark();
    EXPECT_EQ(write("rf_power", "enable\n"), 7);
    EXPECT_EQ(read("rf_power").data, "enabled");
    EXPECT_EQ(write("rf_power", "disable"), 7);
    EXPECT_EQ(read("rf_power").data, "disabled");
    // A missing drain is no error: the stores succeed, set just the power line and log nothing.
    EXPECT_THAT(board->sets(), ElementsAre("rf_power=1", "rf_power=0"));
    EXPECT_THAT(host::klog(), IsEmpty());
}

TEST_F(TrivaneTest, PowerMissingFailsAndLeavesTheDrainUntouched)
{
    bind({{"rf_power_drain"},
          {"rf_status"},
          {"rf_usb"},
          {"rf_control"},
          {"rf_reset"},
          {"rf_net_led"}});
    host::klog_clear();
    board->mark();
    // Without the power line neither word may touch the drain, not even "disable", which would
    // otherwise switch it on.
    EXPECT_EQ(write("rf_power", "enable"), -EINVAL);
    EXPECT_EQ(write("rf_power", "disable\n"), -EINVAL);
    EXPECT_THAT(device_log(dev()), ElementsAre("err: Unknown enable RF power control\n",
                                               "err: Unknown disable RF power control\n"));
    EXPECT_THAT(board->sets(), IsEmpty());
    EXPECT_FALSE(board->logical("rf_power_drain"));
    EXPECT_EQ(read("rf_power").data, "unknown");
}

TEST_F(TrivaneTest, ConfigResetPinWithoutPowerNodeFailsOnEveryRead)
{
    bind_full();
    host::klog_clear();
    // Three reads give three errors: the failure is neither remembered nor logged only once.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read("config_reset_pin").ret, -EINVAL);
    EXPECT_THAT(log_lines(), ElementsAre("err: Unable to find pswitch state\n",
                                         "err: Unable to find pswitch state\n",
                                         "err: Unable to find pswitch state\n"));
    // A plain printk: no driver or device in front.
    for (const auto& rec : host::klog())
        EXPECT_TRUE(rec.driver.empty() && rec.device.empty()) << rec.line();
    // The missing node concerns config_reset_pin alone; the line files go on working.
    EXPECT_EQ(write("rf_usb", "enable"), 6);
    EXPECT_EQ(read("rf_usb").data, "enabled");
}

TEST_F(TrivaneTest, ConfigResetPinFailsWhenThePowerBlockCannotBeMapped)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Applied one after the other to the same node.
    const Case cases[] = {
        {"node without registers", [] {}},
        {"mapping refused",
         [this] {
             // The node now has its registers, so the refused mapping is the one remaining cause
             // of failure.
             host::add_reg_range(*power, power_block, 0x100);
             host::fail_iomap(true);
         }},
    };
    // Added by hand and not by add_power_block, which would give it registers at once.
    power = &host::add_dt_node("power", "fsl,imx28-power");
    bind_full();
    for (const auto& c : cases) {
        c.arrange();
        host::klog_clear();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(read("config_reset_pin").ret, -EINVAL) << c.name;
            // The failing path has to drop the node reference too; the second read would show one
            // left behind by the first.
            EXPECT_EQ(host::node_references(*power), 0) << c.name;
            EXPECT_EQ(host::mappings_live(), 0) << c.name;
        }
        EXPECT_THAT(log_lines(), ElementsAre("err: Unable to map pswitch state\n",
                                             "err: Unable to map pswitch state\n"))
            << c.name;
    }
    // Once the mapping is there again, so is the answer.
    host::fail_iomap(false);
    EXPECT_EQ(read("config_reset_pin").data, "deasserted");
    EXPECT_EQ(host::mappings_live(), 0);
}

TEST_F(TrivaneTest, ConfigResetPinReportsAnyPswitchLevelButLowAsAsserted)
{
    auto& regs = add_power_block();
    bind_full();
    host::klog_clear();
    // Goes through the four values of the two-bit field; 0 alone means deasserted.
    for (std::uint32_t level = 0; level < 4; ++level) {
        // None of these patterns touches the field: no other bits, all other bits, the two bits
        // just below it, and the two just above.
        for (const std::uint32_t others : {0u, ~pswitch_mask, 0x000c0000u, 0x00c00000u}) {
            const bool asserted = level != 0;
            // Every other register reads the opposite answer.
            std::fill(regs.begin(), regs.end(), asserted ? 0u : pswitch_mask);
            // The shift binds tighter than the "|". Level 2 with 0x000c0000 gives 0x002c0000 and
            // must read as asserted; level 0 with all other bits set gives 0xffcfffff and must
            // read as deasserted.
            regs[hw_power_sts] = others | level << pswitch_shift;
            const auto r = read("config_reset_pin");
            const std::string expected = asserted ? "asserted" : "deasserted";
            EXPECT_EQ(r.data, expected) << level << " " << std::hex << others;
            EXPECT_EQ(r.ret, static_cast<long>(expected.size())) << level;
            EXPECT_EQ(host::node_references(*power), 0) << level;
            EXPECT_EQ(host::mappings_live(), 0) << level;
        }
    }
    EXPECT_THAT(host::klog(), IsEmpty());
}

TEST_F(TrivaneTest, ConfigResetPinNeedsNoLine)
{
    auto& regs = add_power_block();
    regs[hw_power_sts] = 1u << pswitch_shift;
    bind({});
    EXPECT_EQ(read("config_reset_pin").data, "asserted");
    // Changed while the driver stays bound, so the next read has to fetch the register again.
    regs[hw_power_sts] = 0;
    EXPECT_EQ(read("config_reset_pin").data, "deasserted");
    EXPECT_EQ(host::node_references(*power), 0);
}

}  // namespace
