// What the test asked of the probe library, read from the environment once
// when the library is loaded.
#pragma once

namespace probe {

// The descriptor of the test's channel, or -1 when the calls are not probed.
int channel_fd();

// Which call to fail ("socket", "poll" or nothing) and how.
struct Fault {
    const char* call = nullptr;
    int error = 0;  // errno to set; 0 with result 0 for a timeout
    bool timeout = false;
};
const Fault& fault();

}  // namespace probe
