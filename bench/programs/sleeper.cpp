// sleeper: the least a long-running supervisor can be, for comparison with
// lifeguard and kicker.  It sleeps the given seconds again and again and
// does nothing else; SIGUSR1 cuts a sleep short, as it does for lifeguard.

#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

void wake(int) {}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    if (seconds <= 0)
        return 2;
    signal(SIGUSR1, wake);
    for (;;)
        sleep(static_cast<unsigned>(seconds));
}
