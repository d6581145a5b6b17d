/*
 * Builds the node and GPIO controller for one driver out of two bit masks, and translates between
 * physical levels and logical values. Line i is bit i of both masks and offset i + 1 on the
 * controller, and lookups by name go through index(). dev() needs plug() first, as the platform
 * device does not exist before it.
 */
#include "test_board.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <linux/platform_device.h>
}

namespace robustness {
namespace {

constexpr std::uint64_t power_block_address = 0x80044000;
// The registers are held as 32-bit words, so byte offset 0xc0 becomes index 48.
constexpr std::size_t power_sts_word = 0xc0 / 4;

}  // namespace

// The board keeps a reference to driver, not a copy, so the driver's description must outlive it.
TestBoard::TestBoard(const LineDriver& driver, std::uint32_t absent, std::uint32_t active_low,
                     const std::string& node_name, bool power_block)
    : driver_(driver),
      absent_(absent),
      active_low_(active_low),
      chip_(&host::add_gpio_chip("gpio-" + node_name,
                                 static_cast<unsigned>(driver.lines.size()) + 1)),
      node_(&host::add_dt_node(node_name, driver.compatible))
{
    // Line i sits at offset i + 1: nothing works by accident at offset 0.
    for (unsigned i = 0; i < driver.lines.size(); ++i) {
        const bool low = active_low_ >> i & 1;
        chip_->drive(i + 1, low);  // inputs rest at their inactive level
        // An absent line keeps its offset and level on the controller and is only left out of the
        // node, so the other lines do not shift.
        if (absent_ >> i & 1)
            continue;
        host::add_gpio_property(*node_, driver.lines[i].con_id, *chip_, i + 1,
                                low ? host::GpioPolarity::active_low
                                    : host::GpioPolarity::active_high);
    }
    if (driver.needs_power_node && power_block) {
        power_node_ = &host::add_dt_node("power");
        power_regs_ = &host::add_reg_range(*power_node_, power_block_address, 0x1000);
    }
}

::platform_device& TestBoard::plug()
{
    pdev_ = &host::add_platform_device(*node_);
    return *pdev_;
}

::device& TestBoard::dev() const
{
    return pdev_->dev;
}

int TestBoard::index(const std::string& con_id) const
{
    for (unsigned i = 0; i < driver_.lines.size(); ++i) {
        if (driver_.lines[i].con_id == con_id)
            return static_cast<int>(i);
    }
    // Stops the run on an unknown name, because the callers shift by the result and a negative
    // index would be undefined there.
    std::fprintf(stderr, "%s has no line %s\n", driver_.module.c_str(), con_id.c_str());
    std::abort();
}

bool TestBoard::described(const std::string& con_id) const
{
    return !(absent_ >> index(con_id) & 1);
}

bool TestBoard::active_low(const std::string& con_id) const
{
    return active_low_ >> index(con_id) & 1;
}

const std::string& TestBoard::chip_label() const
{
    return chip_->label();
}

bool TestBoard::requested(const std::string& con_id) const
{
    return chip_->is_requested(static_cast<unsigned>(index(con_id)) + 1);
}

bool TestBoard::logical(const std::string& con_id) const
{
    const int i = index(con_id);
    // Level and polarity differ exactly when the line is logically 1: an active-low line at level
    // 0 gives 1. drive() applies the same rule backwards.
    return chip_->level(static_cast<unsigned>(i) + 1) != static_cast<bool>(active_low_ >> i & 1);
}

void TestBoard::drive(const std::string& con_id, bool logical)
{
    const int i = index(con_id);
    chip_->drive(static_cast<unsigned>(i) + 1, logical != static_cast<bool>(active_low_ >> i & 1));
}

std::vector<std::string> TestBoard::sets() const
{
    std::vector<std::string> out;
    const auto events = host::gpio_events();
    for (std::size_t i = mark_; i < events.size(); ++i) {
        const auto& e = events[i];
        // The event log covers all controllers, so events are picked by this board's label.
        if (e.kind != host::GpioEvent::Kind::set || e.chip != chip_->label())
            continue;
        const bool low = active_low_ >> (e.offset - 1) & 1;
        out.push_back(e.consumer + "=" + (e.level != low ? "1" : "0"));
    }
    return out;
}

void TestBoard::mark()
{
    // A position in the shared log, which also counts claims and other boards' events, not a
    // number of sets.
    mark_ = host::gpio_events().size();
}

void TestBoard::set_power_status(std::uint32_t value)
{
    if (power_regs_)
        (*power_regs_)[power_sts_word] = value;
}

}  // namespace robustness
