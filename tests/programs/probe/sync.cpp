// sync told to the test, which cannot see it otherwise.

#include <unistd.h>

#include "channel.h"
#include "next_symbol.h"
#include "settings.h"

extern "C" void sync()
{
    static auto* const next = probe::next_symbol(&sync, "sync");
    probe::tell("sync");
    next();
}
