// sysinfo under the test's control: the uptime is the kernel's (the test sets
// it with a time namespace), the free memory is what the test answers.  The
// call waits for that answer, so the test decides each cycle's reading.

#include <sys/sysinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "channel.h"
#include "next_symbol.h"
#include "settings.h"

extern "C" int sysinfo(struct sysinfo* info)
{
    static auto* const next = probe::next_symbol(&sysinfo, "sysinfo");
    const int result = next(info);
    if (probe::channel_fd() < 0)
        return result;

    probe::tell("sysinfo %d %lu", result, static_cast<unsigned long>(info->uptime));
    char answer[64];
    if (!probe::hear(answer, sizeof(answer)))
        std::abort();
    // "freeram N" replaces the figure; "fail E" makes the call fail with errno E.
    if (std::strncmp(answer, "fail ", 5) == 0) {
        errno = std::atoi(answer + 5);
        return -1;
    }
    if (std::strncmp(answer, "freeram ", 8) == 0)
        info->freeram = std::strtoul(answer + 8, nullptr, 10);
    return result;
}
