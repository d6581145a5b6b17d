// lifeguard cycle by cycle: what each cycle did, told apart by what the
// probe, the sandbox's files and its events show.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lifeguard_driver.h"
#include "sandbox.h"

namespace harness {

constexpr unsigned long low_ram_threshold = 0x100000;
constexpr unsigned long enough_ram = 2 * low_ram_threshold;
constexpr unsigned long low_ram = low_ram_threshold / 2;

enum class Outcome {
    nothing,                  // the checks ran and found nothing to do
    cache_drop,               // "echo 1 > /proc/sys/vm/drop_caches"
    skipped,                  // no sysinfo() call: a negative hours value
    timed_restart,            // "Timed reboot now" and the restart sequence
    low_ram_restart,          // "Free RAM too low, reboot now" and the restart sequence
    restart_without_message,  // the restart sequence alone (sysinfo() failed)
};
void PrintTo(Outcome outcome, std::ostream* out);

// What one cycle did, in order: a failed restart returns into the cycle,
// which goes on with its other check.
using Cycle = std::vector<Outcome>;

// The reply to a cycle's sysinfo() call.
struct Reading {
    unsigned long freeram = enough_ram;
    int error = 0;  // sysinfo() fails with this errno instead
};

class LifeguardSession {
public:
    explicit LifeguardSession(Options options);

    Sandbox& sandbox() { return sandbox_; }
    LifeguardDriver& driver() { return driver_; }
    bool reboots() const;

    testing::AssertionResult start() { return sandbox_.start("lifeguard"); }

    // Runs the current cycle to its wait, answering its sysinfo() call (if it
    // makes one) with `reading`.  A successful reboot ends the session.
    testing::AssertionResult cycle(const Reading& reading, Cycle& cycle);
    bool ended() const { return ended_; }

    // Ends the wait after a cycle; `between` runs before the next cycle starts.
    testing::AssertionResult next_cycle(const std::function<void()>& between = {});

    // From the first pause of a restart sequence to the reboot (which ends
    // the session) or back into the cycle: SIGTSTP to init, SIGTERM and
    // then SIGKILL to the victims, low_power_mode written, reboot.
    testing::AssertionResult follow_restart(const std::string& message);

    // The path of /tmp/timed-reboot, outside.
    std::filesystem::path deadline() const { return sandbox_.tmp() / "timed-reboot"; }

private:
    testing::AssertionResult restart(Cycle& cycle);
    // Ends the current pause and expects a sync and the next pause, of `next` seconds.
    testing::AssertionResult pass_pause(unsigned next);

    Options options_;
    Sandbox sandbox_;
    LifeguardDriver driver_;
    int victims_alive_;
    bool ended_ = false;
};

// Starts lifeguard in a new session until its first sysinfo() call sees
// `uptime` (the clock moves on while a sandbox starts, and a start that
// missed the second is made again).  The call is left to be answered.
testing::AssertionResult start_at_uptime(std::unique_ptr<LifeguardSession>& session,
                                         const Options& options, long uptime,
                                         const std::function<bool(LifeguardSession&)>& prepare);

}  // namespace harness
