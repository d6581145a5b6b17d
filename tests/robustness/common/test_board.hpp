// A board node for one control-line driver, with any of its lines left out
// and any of them active-low, on a simulated controller of its own; and,
// for the driver that reads it, the SoC's power block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel.hpp"
#include "line_drivers.hpp"

struct platform_device;

namespace robustness {

class TestBoard {
public:
    // Bit i of absent leaves out line i (in probe order); bit i of
    // active_low makes it active-low.
    // Without power_block, the tree has no node named "power" even for the
    // driver that reads it.
    TestBoard(const LineDriver& driver, std::uint32_t absent = 0, std::uint32_t active_low = 0,
              const std::string& node_name = "board", bool power_block = true);

    // Creates the platform device, as at boot.
    ::platform_device& plug();
    ::device& dev() const;
    const LineDriver& driver() const { return driver_; }

    // Described in the node.
    bool described(const std::string& con_id) const;
    bool active_low(const std::string& con_id) const;
    const std::string& chip_label() const;
    // Claimed by a consumer now.
    bool requested(const std::string& con_id) const;
    // The line's logical value, from its level and polarity.
    bool logical(const std::string& con_id) const;
    // An outside circuit drives an input to a logical value.
    void drive(const std::string& con_id, bool logical);

    // Values set on this board's lines since the last mark(), in order:
    // "cts=1".
    std::vector<std::string> sets() const;
    void mark();

    // HW_POWER_STS of the power block, when the board has one.
    void set_power_status(std::uint32_t value);
    host::DtNode* power_node() const { return power_node_; }

private:
    int index(const std::string& con_id) const;

    const LineDriver& driver_;
    std::uint32_t absent_;
    std::uint32_t active_low_;
    host::GpioChip* chip_;
    host::DtNode* node_;
    host::DtNode* power_node_ = nullptr;
    std::vector<std::uint32_t>* power_regs_ = nullptr;
    ::platform_device* pdev_ = nullptr;
    std::size_t mark_ = 0;
};

}  // namespace robustness
