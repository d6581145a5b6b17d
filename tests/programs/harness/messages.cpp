/*
 * Carries short texts over a pair of Unix sockets, together with the sender's pid and at most one
 * file descriptor kept per message. socket_pair() makes the ends, send_text() writes to one, and
 * receive() waits on the other with a time limit and unpacks the control data into a Message.
 */
#include "messages.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace harness {

std::pair<UniqueFd, UniqueFd> socket_pair(int type)
{
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    const int on = 1;
    // Set on the first end alone, so that is the end to receive on when the sender's pid matters.
    setsockopt(ends[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::optional<Message> receive(int fd, std::chrono::milliseconds timeout)
{
    // A fixed deadline keeps retries after an interruption from starting the full timeout again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // A negative timeout would make poll() wait forever. With 0 it still picks up a message
        // that is already there.
        const int polled = poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;

        char text[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int))];
        iovec part{text, sizeof(text)};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        const ssize_t got = recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got < 0)
            return std::nullopt;

        Message message{std::string(text, static_cast<std::size_t>(got)), 0, {}};
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred sender;
                // Copied out because the control data need not be aligned for the type.
                std::memcpy(&sender, CMSG_DATA(c), sizeof(sender));
                message.pid = sender.pid;
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c), sizeof(fd));
                // The kernel has opened this descriptor in the receiving process; handing it to
                // message.fd gives it an owner.
                message.fd.reset(fd);
            }
        }
        return message;
    }
}

bool send_text(int fd, std::string_view text)
{
    ssize_t sent;
    do
        sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(text.size());
}

}  // namespace harness
