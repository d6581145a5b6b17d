/*
 * Builds the command prefix that a ScopedRunner keeps in an environment variable, and reads the
 * environment for the tests that need it. native_programs() looks at that same variable, so it
 * must be asked before a ScopedRunner with a real command is made.
 */
#include "runner.h"

#include <unistd.h>

#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace hostile {
namespace {

constexpr const char* variable = "BSP_PROGRAMS_RUNNER";

// As the harness splits them again: a word with blanks in double quotes.
std::string joined(const std::vector<std::string>& words)
{
    std::ostringstream text;
    for (const auto& w : words) {
        if (text.tellp() > 0)
            text << ' ';
        if (w.find_first_of(" \t") != std::string::npos)
            text << std::quoted(w);
        else
            text << w;
    }
    return text.str();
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
    // An unset variable and an unreadable path both give an empty string.
    return path != nullptr && access(path, R_OK) == 0 ? path : "";
}

}  // namespace hostile
