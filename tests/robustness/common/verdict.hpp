// How a fuzz target reports a broken rule: it prints every problem and
// aborts, so that libFuzzer keeps the input as a crash.
#pragma once

#include <string>
#include <vector>

namespace robustness {

void fail_if(const std::vector<std::string>& problems, const char* where);

}  // namespace robustness
