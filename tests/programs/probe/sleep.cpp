// sleep as the program calls it, told to the test before and after.  After
// waking it waits for the test's "go": the test sends its SIGUSR1 until it
// hears "woke" and then lets the program on, so no signal of its can land in
// a later pause.

#include <unistd.h>

#include <cstdlib>

#include "channel.h"
#include "next_symbol.h"
#include "settings.h"

extern "C" unsigned int sleep(unsigned int seconds)
{
    static auto* const next = probe::next_symbol(&sleep, "sleep");
    if (probe::channel_fd() < 0)
        return next(seconds);

    probe::tell("sleep %u", seconds);
    const unsigned int left = next(seconds);
    probe::tell("woke %u", left);
    char answer[16];
    if (!probe::hear(answer, sizeof(answer)))
        std::abort();
    return left;
}
