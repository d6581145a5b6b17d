// The settings come from the environment, and leave it at once: the shells
// that the program under test starts are not to load the library again nor
// talk on its channel.

#include "settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace probe {
namespace {

int channel = -1;
Fault failing;

struct Name {
    const char* text;
    int error;
};

constexpr Name errors[] = {
    {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"ENOMEM", ENOMEM},
    {"EINVAL", EINVAL}, {"EINTR", EINTR},   {"EAFNOSUPPORT", EAFNOSUPPORT},
};

// BSP_PROBE_FAULT is "call=ERRNO" or "call=timeout".
void parse_fault(const char* text)
{
    static char call[16];
    const char* equals = std::strchr(text, '=');
    if (equals == nullptr || static_cast<std::size_t>(equals - text) >= sizeof(call))
        return;
    std::memcpy(call, text, equals - text);
    const char* how = equals + 1;
    if (std::strcmp(how, "timeout") == 0) {
        failing = {call, 0, true};
        return;
    }
    for (const Name& e : errors)
        if (std::strcmp(how, e.text) == 0)
            failing = {call, e.error, false};
}

[[gnu::constructor]] void read_environment()
{
    if (const char* fd = std::getenv("BSP_PROBE_FD"))
        channel = std::atoi(fd);
    if (const char* text = std::getenv("BSP_PROBE_FAULT"))
        parse_fault(text);
    unsetenv("BSP_PROBE_FD");
    unsetenv("BSP_PROBE_FAULT");
    unsetenv("LD_PRELOAD");
}

}  // namespace

int channel_fd()
{
    return channel;
}

const Fault& fault()
{
    return failing;
}

}  // namespace probe
