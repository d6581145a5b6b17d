#include "runner.h"

#include <unistd.h>

#include <cstdlib>

namespace hostile {
namespace {

constexpr const char* variable = "BSP_PROGRAMS_RUNNER";

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

}  // namespace

ScopedRunner::ScopedRunner(const std::vector<std::string>& words)
    : setting_(variable, joined(words))
{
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
