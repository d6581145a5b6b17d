// AF_UNIX sockets for the tests' listeners and peers, and what they hold.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace harness {

// A non-blocking socket of the given type, bound to path or connected to
// it; empty when either fails.
UniqueFd unix_socket(const std::filesystem::path& path, int type, bool bind_it);

// Sends `datagram` on fd until the peer's queue is full: how many it sent,
// or 0 when a send failed for another reason.
std::size_t fill_queue(int fd, std::string_view datagram);

// Every datagram queued on fd, oldest first, without waiting.
std::vector<std::string> drain_datagrams(int fd);

}  // namespace harness
