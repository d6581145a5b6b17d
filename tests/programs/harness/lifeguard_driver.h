// lifeguard as the probe library shows it: every sysinfo() call waits for
// the test's free-memory figure, every sleep() is told before and after, and
// after waking lifeguard waits for the test's "go".  Between "woke" and "go"
// the test may change the files that the next cycle reads.  The calls of the
// restart sequence (signal, setpgrp, sync, kill, system, reboot) are told as
// they are made.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace harness {

// One call that lifeguard made through the probe.
struct Call {
    std::string text;         // as the probe told it: "sleep 1", "kill -1 15", "system sync"
    std::string name;         // its first word: "sysinfo", "sleep", "sync", "kill", ...
    unsigned long value = 0;  // the uptime sysinfo() saw, or the seconds asked of sleep()
};

class LifeguardDriver {
public:
    explicit LifeguardDriver(Sandbox& sandbox) : sandbox_(sandbox) {}

    testing::AssertionResult next(Call& call);
    testing::AssertionResult expect(const std::string& name, unsigned long value);
    // The next call, told exactly so ("kill 1 20").
    testing::AssertionResult expect(const std::string& text);

    // The reply to the pending sysinfo() call.
    bool answer(unsigned long freeram);
    bool fail(int error);

    // Ends the pending pause: SIGUSR1 until lifeguard says it woke.
    testing::AssertionResult wake();
    // Lets lifeguard go on after wake().
    bool resume();

private:
    Sandbox& sandbox_;
};

}  // namespace harness
