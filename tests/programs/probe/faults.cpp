// Calls that fail on request, for failures that cannot be brought about from
// outside: a descriptor limit low enough to fail socket() would stop the
// dynamic loader first.

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "next_symbol.h"
#include "settings.h"

namespace {

bool failing(const char* call)
{
    const probe::Fault& f = probe::fault();
    return f.call != nullptr && std::strcmp(f.call, call) == 0;
}

}  // namespace

extern "C" int socket(int domain, int type, int protocol)
{
    static auto* const next = probe::next_symbol(&socket, "socket");
    if (!failing("socket"))
        return next(domain, type, protocol);
    errno = probe::fault().error;
    return -1;
}

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout)
{
    static auto* const next = probe::next_symbol(&poll, "poll");
    if (!failing("poll"))
        return next(fds, count, timeout);
    if (probe::fault().timeout)
        return 0;
    errno = probe::fault().error;
    return -1;
}
