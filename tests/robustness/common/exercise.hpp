// One round through every file of a bound control-line board: each file
// read and checked, each writable file written with each of its words (and
// one word it refuses), each result checked.
#pragma once

#include <string>
#include <vector>

#include "test_board.hpp"

namespace robustness {

std::vector<std::string> exercise(TestBoard& board);

// Probe's outcome on a board: bound to the driver, with exactly the lines
// expected obtained and, unless writers may have run since, every output
// among them at logical 0.
std::vector<std::string> check_bound(const TestBoard& board, const std::vector<std::string>& missing,
                                     bool outputs_untouched = true);

// The lines the driver holds now.
std::vector<std::string> obtained_lines(const TestBoard& board);

}  // namespace robustness
