// A board node for one control-line driver, with any of its lines left out
// and any of them active-low, on a simulated controller of its own; and,
// for the driver that reads it, the SoC's power block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel.hpp"
#include "line_board.hpp"
#include "line_driver.hpp"

namespace robustness {

class TestBoard : public LineBoard {
public:
    // Bit i of absent leaves out line i (in probe order); bit i of
    // active_low makes it active-low.
    // Without power_block, the tree has no node named "power" even for the
    // driver that reads it.
    TestBoard(const LineDriver& driver, std::uint32_t absent = 0, std::uint32_t active_low = 0,
              const std::string& node_name = "board", bool power_block = true);

    const LineDriver& driver() const { return driver_; }
    const std::string& chip_label() const { return chip().label(); }

    // HW_POWER_STS of the power block, when the board has one.
    void set_power_status(std::uint32_t value);
    host::DtNode* power_node() const { return power_node_; }

private:
    const LineDriver& driver_;
    host::DtNode* power_node_ = nullptr;
    std::vector<std::uint32_t>* power_regs_ = nullptr;
};

}  // namespace robustness
