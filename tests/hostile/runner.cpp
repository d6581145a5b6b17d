#include "runner.h"

#include <unistd.h>

#include <cstdlib>

namespace hostile {
namespace {

constexpr const char* variable = "BSP_PROGRAMS_RUNNER";

}  // namespace

ScopedRunner::ScopedRunner(const std::vector<std::string>& words)
{
    if (const char* old = std::getenv(variable))
        previous_ = old;
    std::string joined;
    for (const auto& w : words)
        joined += (joined.empty() ? "" : " ") + w;
    setenv(variable, joined.c_str(), 1);
}

ScopedRunner::~ScopedRunner()
{
    if (previous_)
        setenv(variable, previous_->c_str(), 1);
    else
        unsetenv(variable);
}

bool native_programs()
{
    const char* runner = std::getenv(variable);
    return runner == nullptr || *runner == '\0';
}

std::string filler_library()
{
    const char* path = std::getenv("HOSTILE_FILLER");
    return path != nullptr && access(path, R_OK) == 0 ? path : "";
}

}  // namespace hostile
