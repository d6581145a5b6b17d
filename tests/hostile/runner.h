// A command put in front of the program for one sandbox start: the
// harness reads BSP_PROGRAMS_RUNNER when it starts a program, and the
// previous setting comes back when this goes.
#pragma once

#include <string>
#include <vector>

#include "scoped_setting.h"

namespace hostile {

class ScopedRunner {
public:
    explicit ScopedRunner(const std::vector<std::string>& words);

private:
    harness::ScopedSetting setting_;
};

// The program suite's runner, if any: the hostile cases that wrap the
// program need it to run natively.
bool native_programs();

// The library that fills the descriptor table (HOSTILE_FILLER), or empty.
std::string filler_library();

}  // namespace hostile
