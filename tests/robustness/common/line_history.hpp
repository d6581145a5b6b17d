// A board's lines as the GPIO log recorded them, replayed after the fact:
// checks that hold at every moment, whatever tasks raced meanwhile.
#pragma once

#include <string>
#include <vector>

#include "host/gpio.hpp"
#include "test_board.hpp"

namespace robustness {

// Every output was at logical 0 at the moment it was obtained.
std::vector<std::string> check_requested_low(const TestBoard& board,
                                             const std::vector<host::GpioEvent>& events);

// rf_power and rf_power_drain were never both at logical 1.
std::vector<std::string> check_power_pair(const TestBoard& board,
                                          const std::vector<host::GpioEvent>& events);

}  // namespace robustness
