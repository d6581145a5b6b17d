// lifeguard cycle by cycle: what each cycle did, told apart by what the
// probe, the sandbox's files and its events show.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lifeguard_driver.h"
#include "sandbox.h"
#include "stuck_log.h"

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

    // Starts lifeguard, whose first call installs its SIGUSR1 handler.
    testing::AssertionResult start();

    // Makes the system log take nothing from now on (before start()).
    bool stop_log();
    const std::optional<StuckLog>& stuck_log() const { return stuck_log_; }

    // Runs the current cycle to its wait, answering its sysinfo() call (if it
    // makes one) with `reading`.  A successful reboot ends the session.
    testing::AssertionResult cycle(const Reading& reading, Cycle& cycle);
    bool ended() const { return ended_; }

    // Ends the wait after a cycle; `between` runs before the next cycle starts.
    testing::AssertionResult next_cycle(const std::function<void()>& between = {});

    // The restart sequence's calls up to its first pause (steps 1 to 7),
    // where lifeguard is left.
    testing::AssertionResult restart_to_first_pause();

    // The path of /tmp/timed-reboot, outside.
    std::filesystem::path deadline() const { return sandbox_.tmp() / "timed-reboot"; }
    // Writes it as a plain file of the sandbox root's, or removes it for nullptr.
    bool set_deadline(const char* content);

private:
    // A restart sequence whose first call is `first`.
    testing::AssertionResult restart(const Call& first, Cycle& cycle);
    // Its steps in order, to the reboot (which ends the session) or back
    // into the cycle.  With each step, what the steps before it have done:
    // the message on the console and in the log before step 1, SIGTSTP to
    // init and SIGTERM to the victims in the first pause, SIGKILL in the
    // second, low_power_mode untouched in both and written before the
    // shell's sync.
    testing::AssertionResult follow_restart(const Call& first, const std::string& message);
    // Once step `step` (from 0) is told, so the steps before it are done.
    testing::AssertionResult step_done(std::size_t step);

    Options options_;
    Sandbox sandbox_;
    LifeguardDriver driver_;
    std::optional<StuckLog> stuck_log_;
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
