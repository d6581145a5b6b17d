/*
 * Builds the simulated board: two bit masks become line specifications for the LineBoard base, and
 * a power block is added only if the driver reads one and the caller wants it.
 */
#include "test_board.hpp"

namespace robustness {
namespace {

constexpr std::uint64_t power_block_address = 0x80044000;
// Registers are held as 32-bit words, so byte offset 0xc0 is index 48.
constexpr std::size_t power_sts_word = 0xc0 / 4;

std::vector<LineSpec> specs(const LineDriver& driver, std::uint32_t absent, std::uint32_t active_low)
{
    std::vector<LineSpec> out;
    for (unsigned i = 0; i < driver.lines.size(); ++i)
        out.push_back({driver.lines[i].con_id, static_cast<bool>(active_low >> i & 1),
                       !(absent >> i & 1)});
    return out;
}

}  // namespace

TestBoard::TestBoard(const LineDriver& driver, std::uint32_t absent, std::uint32_t active_low,
                     const std::string& node_name, bool power_block)
    : LineBoard(node_name, driver.compatible, specs(driver, absent, active_low)), driver_(driver)
{
    if (driver.needs_power_node() && power_block) {
        power_node_ = &host::add_dt_node("power");
        power_regs_ = &host::add_reg_range(*power_node_, power_block_address, 0x1000);
    }
}

void TestBoard::set_power_status(std::uint32_t value)
{
    // Does nothing on a board built without the block.
    if (power_regs_)
        (*power_regs_)[power_sts_word] = value;
}

}  // namespace robustness
