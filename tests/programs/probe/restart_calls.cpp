// The calls that make up lifeguard's restart sequence (and its signal()
// at start), each told to the test just before it is made: on the one
// channel they form one ordered record, sleep() included.  system() is told
// its command, since the shell that runs it is not probed.

#include <sys/reboot.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "channel.h"
#include "next_symbol.h"

namespace {

const char* disposition(sighandler_t handler)
{
    if (handler == SIG_IGN)
        return "ignore";
    return handler == SIG_DFL ? "default" : "handler";
}

}  // namespace

extern "C" sighandler_t signal(int sig, sighandler_t handler)
{
    static auto* const next = probe::next_symbol(&signal, "signal");
    probe::tell("signal %d %s", sig, disposition(handler));
    return next(sig, handler);
}

extern "C" int setpgrp()
{
    static auto* const next = probe::next_symbol(&setpgrp, "setpgrp");
    probe::tell("setpgrp");
    return next();
}

extern "C" void sync()
{
    static auto* const next = probe::next_symbol(&sync, "sync");
    probe::tell("sync");
    next();
}

extern "C" int kill(pid_t pid, int sig)
{
    static auto* const next = probe::next_symbol(&kill, "kill");
    probe::tell("kill %d %d", static_cast<int>(pid), sig);
    return next(pid, sig);
}

extern "C" int system(const char* command)
{
    static auto* const next = probe::next_symbol(&system, "system");
    probe::tell("system %s", command != nullptr ? command : "(null)");
    return next(command);
}

extern "C" int reboot(int how)
{
    static auto* const next = probe::next_symbol(&reboot, "reboot");
    probe::tell("reboot %#x", static_cast<unsigned>(how));
    return next(how);
}
