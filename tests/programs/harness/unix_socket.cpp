/*
 * Opens AF_UNIX sockets and moves datagrams in bulk, each loop running until the kernel refuses
 * the next call instead of waiting.
 */
#include "unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace harness {

UniqueFd unix_socket(const std::filesystem::path& path, int type, bool bind_it)
{
    UniqueFd fd(socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never copied over, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const auto* a = reinterpret_cast<const sockaddr*>(&address);
    if (!fd ||
        (bind_it ? bind(fd.get(), a, sizeof(address)) : connect(fd.get(), a, sizeof(address))) != 0)
        return {};
    return fd;
}

std::size_t fill_queue(int fd, std::string_view datagram)
{
    std::size_t sent = 0;
    while (send(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(datagram.size()))
        ++sent;
    // errno is that of the send that ended the loop; EAGAIN means a full queue.
    return errno == EAGAIN ? sent : 0;
}

std::vector<std::string> drain_datagrams(int fd)
{
    std::vector<std::string> datagrams;
    char buffer[64];
    ssize_t got;
    // An empty datagram returns 0 and is kept as an empty string; only -1 ends the loop.
    while ((got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) >= 0)
        datagrams.emplace_back(buffer, static_cast<std::size_t>(got));
    return datagrams;
}

}  // namespace harness
