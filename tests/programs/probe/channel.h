// The probe's side of the test's channel: a SOCK_SEQPACKET socket, one text
// message per event, and replies where the test decides what a call returns.
#pragma once

#include <cstddef>

namespace probe {

// Sends one formatted message; false when the channel is closed or absent.
[[gnu::format(printf, 1, 2)]] bool tell(const char* format, ...);

// Waits for the test's next message, across interrupting signals: the
// program's own handlers run while it waits, as they would during the call.
bool hear(char* buffer, std::size_t size);

}  // namespace probe
