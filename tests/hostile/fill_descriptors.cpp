// Preloaded into a program, fills its descriptor table before main() runs,
// as a process that has used up its descriptors finds it: every number
// below a limit of 64 is taken but HOSTILE_FREE_FDS of them (0 when unset).
// Real descriptors and a real limit, so the program's calls fail as the
// kernel fails them.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr rlim_t limit = 64;

[[gnu::constructor]] void fill_descriptors()
{
    const char* text = std::getenv("HOSTILE_FREE_FDS");
    const int spare = text ? std::atoi(text) : 0;
    unsetenv("HOSTILE_FREE_FDS");
    unsetenv("LD_PRELOAD");
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return;
    rl.rlim_cur = limit < rl.rlim_max ? limit : rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
        return;
    int taken[limit];
    int n = 0;
    for (int fd; n < static_cast<int>(limit) && (fd = dup(STDERR_FILENO)) >= 0;)
        taken[n++] = fd;
    // Give back the highest ones, so that the program gets those.
    for (int i = 0; i < spare && n > 0; ++i)
        close(taken[--n]);
}

}  // namespace
