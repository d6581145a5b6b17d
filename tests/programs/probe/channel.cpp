/*
 * Moves single text messages over the descriptor from the settings, retrying whenever a signal
 * interrupts the call.
 */
#include "channel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "settings.h"

namespace probe {

bool tell(const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (channel_fd() < 0 || length < 0)
        return false;
    // MSG_NOSIGNAL turns a closed peer into a false return; SIGPIPE could end the program.
    ssize_t sent;
    do
        sent = send(channel_fd(), text, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == length;
}

bool hear(char* buffer, std::size_t size)
{
    if (channel_fd() < 0 || size == 0)
        return false;
    // One byte stays free for the terminator: a 16-byte buffer takes 15.
    ssize_t got;
    do
        got = recv(channel_fd(), buffer, size - 1, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    buffer[got] = '\0';
    return true;
}

}  // namespace probe
