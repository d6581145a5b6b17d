// ifnudge: asks the network-interface event listener to look again, with one
// datagram holding the byte W sent to its socket.  It never waits longer than
// 1.5 s and tells the outcome by its exit status: 0 sent (or the send failed
// with nobody listening, or the listener's queue full), 1 no socket, 2 the
// socket did not become writable.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr char request = 'W';
constexpr char socket_path[] = "/tmp/ifaceev";
constexpr int writable_timeout = 1500;  // milliseconds

// The whole structure, as the listener expects; the kernel reads the path up
// to its NUL.
constexpr socklen_t address_length = sizeof(sockaddr_un);
static_assert(address_length == 110);

sockaddr_un listener_address()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    static_assert(sizeof(socket_path) <= sizeof(address.sun_path));
    for (std::size_t i = 0; i < sizeof(socket_path); ++i)
        address.sun_path[i] = socket_path[i];
    return address;
}

}  // namespace

int main()
{
    const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (sock == -1) {
        puts("ifnudge: unable to open the file descriptor");
        return 1;
    }

    // The socket is not connected, so a full queue at the listener makes the
    // send fail at once instead of blocking.
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);

    pollfd wait_for{sock, POLLOUT, 0};
    if (poll(&wait_for, 1, writable_timeout) > 0) {
        const sockaddr_un address = listener_address();
        sendto(sock, &request, 1, 0, reinterpret_cast<const sockaddr*>(&address), address_length);
        close(sock);
        return 0;
    }

    puts("ifnudge: timeout");
    close(sock);
    return 2;
}
