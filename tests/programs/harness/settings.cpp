/*
 * Reads each setting from the environment at every call, falling back to a built-in default.
 */
#include "settings.h"

#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace harness {
namespace {

std::string setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

std::filesystem::path program_path(const std::string& name)
{
    return std::filesystem::absolute(setting("BSP_PROGRAMS_DIR", BSP_DEFAULT_PROGRAMS_DIR)) / name;
}

std::vector<std::string> runner()
{
    std::istringstream words(setting("BSP_PROGRAMS_RUNNER", ""));
    std::vector<std::string> command;
    // The words -L "/a b" give two entries, -L and /a b.
    for (std::string word; words >> std::quoted(word);)
        command.push_back(word);
    return command;
}

std::filesystem::path probe_library()
{
    return std::filesystem::absolute(setting("BSP_PROGRAMS_PROBE", BSP_DEFAULT_PROBE));
}

std::chrono::milliseconds patience()
{
    const int seconds = std::atoi(setting("BSP_PROGRAMS_TIMEOUT", "20").c_str());
    // atoi gives 0 for text without a leading number, so "abc", "0" and "-5" all mean 20 seconds.
    return std::chrono::seconds(seconds > 0 ? seconds : 20);
}

}  // namespace harness
