// sleep as the program calls it, told to the test before and after.  The
// probe waits on the test's channel instead of sleeping: a message from the
// test ends the sleep as though it had run its course, and a signal whose
// handler runs ends it early with the whole seconds left, as sleep() does.
// After waking it waits for the test's "go": a test that ends a sleep with
// SIGUSR1 sends it until it hears "woke" and only then lets the program on,
// so no signal of its can land in a later pause.

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "channel.h"
#include "next_symbol.h"
#include "settings.h"

namespace {

long long now_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// The seconds left when the sleep ends.
unsigned int wait_on_channel(unsigned int seconds)
{
    // The real poll: the library's own stands in front of it for faults.
    static auto* const real_poll = probe::next_symbol(&poll, "poll");
    const long long end = now_ms() + seconds * 1000LL;
    for (long long left; (left = end - now_ms()) > 0;) {
        pollfd ready{probe::channel_fd(), POLLIN, 0};
        const int polled = real_poll(&ready, 1, static_cast<int>(std::min(left, 1LL << 30)));
        if (polled < 0 && errno == EINTR)
            return static_cast<unsigned int>(std::max(end - now_ms(), 0LL) / 1000);
        if (polled == 0)
            continue;
        char request[16];
        if (polled < 0 || !probe::hear(request, sizeof(request)))
            std::abort();
        return 0;
    }
    return 0;
}

}  // namespace

extern "C" unsigned int sleep(unsigned int seconds)
{
    static auto* const next = probe::next_symbol(&sleep, "sleep");
    if (probe::channel_fd() < 0)
        return next(seconds);

    probe::tell("sleep %u", seconds);
    const unsigned int left = wait_on_channel(seconds);
    probe::tell("woke %u", left);
    char answer[16];
    if (!probe::hear(answer, sizeof(answer)))
        std::abort();
    return left;
}
