// Figures of a robustness run (faults injected, bind cycles, operations),
// appended to the file that ROBUSTNESS_FIGURES names, one line each:
// "<suite> <module> <what> <count>". The make targets add them up.
#pragma once

#include <string>

namespace robustness {

void report_figure(const std::string& suite, const std::string& module, const std::string& what,
                   long long count);

// ROBUSTNESS_SCALE, 1 when unset: the long runs multiply their rounds.
int run_scale();

}  // namespace robustness
