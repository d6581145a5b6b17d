// One text message per datagram or packet, with the sender's process id as
// the kernel gives it to the receiver (in the receiver's PID namespace).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "unique_fd.h"

namespace harness {

struct Message {
    std::string text;
    pid_t pid = 0;  // 0 unless the receiving socket passes credentials
    UniqueFd fd;    // a descriptor sent along, if any
};

// A connected pair of sockets of the given type; the first end receives the
// senders' credentials.
std::pair<UniqueFd, UniqueFd> socket_pair(int type);

// The next message within timeout (zero: only one already queued).
std::optional<Message> receive(int fd, std::chrono::milliseconds timeout);

bool send_text(int fd, std::string_view text);

}  // namespace harness
