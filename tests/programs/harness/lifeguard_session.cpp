#include "lifeguard_session.h"

#include <signal.h>
#include <syslog.h>

namespace harness {
namespace {

// The seconds of the sleep() that closes a cycle. The shorter pauses of the restart sequence are
// read in follow_restart(), so cycle() accepts no other length.
constexpr unsigned cycle_wait = 120;
constexpr const char* drop_caches_command = "echo 1 > /proc/sys/vm/drop_caches";

// What a file that stands in for a device was given since last time.
std::string take(const std::filesystem::path& file)
{
    // Emptying the file after the read lets the next call see new writes alone; an empty result
    // means nothing was written.
    std::string content = read_file(file);
    truncate_file(file);
    return content;
}

Options probed(Options options)
{
    // The driver learns of lifeguard's calls through the probe alone, so a session cannot work
    // without it, whatever the caller's options say.
    options.probe = true;
    return options;
}

// What the test looks at once a step's call is told, and so the steps
// before it are done.
enum class Check {
    // A step with no check of its own; its text is still compared.
    none,
    first_pause,   // SIGTSTP to init and SIGTERM to all, before SIGKILL
    second_pause,  // SIGKILL to all
    low_power,     // the low-power command has run
    last_pause,
    reboot,
};

// The check belongs to the moment when this call is told, so it looks at effects of earlier steps:
// the low-power file is checked at "system sync", one step after the command that writes it.
struct RestartStep {
    std::string call;  // as the probe tells it
    Check check;
};

// Steps 1 to 15 of the restart sequence.
const std::vector<RestartStep>& restart_steps()
{
    // Signal numbers come from the platform's headers; where SIGTSTP is 20 the fifth step reads
    // "kill 1 20".
    auto number = [](int n) { return std::to_string(n); };
    static const std::vector<RestartStep> steps = {
        {"signal " + number(SIGTERM) + " ignore", Check::none},
        {"signal " + number(SIGHUP) + " ignore", Check::none},
        {"setpgrp", Check::none},
        {"sync", Check::none},
        {"kill 1 " + number(SIGTSTP), Check::none},
        {"kill -1 " + number(SIGTERM), Check::none},
        {"sleep 1", Check::first_pause},
        {"sync", Check::none},
        {"kill -1 " + number(SIGKILL), Check::none},
        {"sleep 1", Check::second_pause},
        {"sync", Check::none},
        {"system echo on > /sys/bus/i2c/devices/0-0027/low_power_mode", Check::none},
        {"system sync", Check::low_power},
        {"sleep 10", Check::last_pause},
        {"reboot 0x1234567", Check::reboot},  // RB_AUTOBOOT
    };
    return steps;
}

}  // namespace

void PrintTo(Outcome outcome, std::ostream* out)
{
    // Indexed by the enum's value, so the names must keep the order of Outcome, and a new outcome
    // needs its name at the same place.
    constexpr const char* names[] = {"nothing",       "cache_drop",      "skipped",
                                     "timed_restart", "low_ram_restart", "restart_without_message"};
    *out << names[static_cast<int>(outcome)];
}

// Members are built in the order of their declaration: options_ must come before sandbox_ and
// victims_alive_, which read it, and sandbox_ before driver_, which keeps a reference to it.
LifeguardSession::LifeguardSession(Options options)
    : options_(probed(std::move(options))),
      sandbox_(options_),
      driver_(sandbox_),
      victims_alive_(options_.victims)
{
}

// Whether reboot() is expected to succeed: with full privilege and the program running as uid 0,
// which an unset program_uid also counts as. step_done() uses it to choose between awaiting the
// end of init and going back into the cycle.
bool LifeguardSession::reboots() const
{
    return options_.privilege == Privilege::full &&
           (!options_.program_uid || *options_.program_uid == 0);
}

bool LifeguardSession::stop_log()
{
    // From here on follow_restart() skips its check of the system log, because it tests whether
    // stuck_log_ is set.
    stuck_log_.emplace(sandbox_.log());
    return static_cast<bool>(*stuck_log_);
}

bool LifeguardSession::set_deadline(const char* content)
{
    if (content == nullptr) {
        std::error_code error;
        // A file that is already absent is no error, so removing it twice succeeds.
        std::filesystem::remove(deadline(), error);
        return !error;
    }
    return sandbox_.write(deadline(), content, 0644);
}

testing::AssertionResult LifeguardSession::start()
{
    if (auto got = sandbox_.start("lifeguard"); !got)
        return got;
    // Waiting for this call makes sure the handler is in place before wake() sends SIGUSR1, which
    // would otherwise end the program.
    return driver_.expect("signal " + std::to_string(SIGUSR1) + " handler");
}

testing::AssertionResult LifeguardSession::cycle(const Reading& reading, Cycle& cycle)
{
    cycle.clear();
    Call call;
    if (auto got = driver_.next(call); !got)
        return got;
    // Whichever branch is taken, `call` afterwards holds a call that has not been dealt with yet,
    // which the loop below starts from.
    if (call.name == "sysinfo") {
        if (!(reading.error ? driver_.fail(reading.error) : driver_.answer(reading.freeram)))
            return testing::AssertionFailure() << "cannot answer sysinfo()";
        if (auto got = driver_.next(call); !got)
            return got;
    } else {
        cycle.push_back(Outcome::skipped);
    }

    // Up to the wait: a cache drop, or a restart sequence, which returns
    // into the cycle when the reboot fails.
    bool dropping = false;
    // Each turn deals with the call in hand and then reads the next. After a restart whose reboot
    // failed the loop simply goes on, so one cycle can collect a restart and a further outcome.
    while (call.name != "sleep") {
        if (call.text == "system " + std::string(drop_caches_command)) {
            cycle.push_back(Outcome::cache_drop);
            dropping = true;
        } else if (auto got = restart(call, cycle); !got || ended_) {
            // Also reached with success when the reboot ended the session: there is no further
            // call to read, and the checks after the loop do not apply.
            return got;
        }
        if (auto got = driver_.next(call); !got)
            return got;
    }
    if (call.value != cycle_wait)
        return testing::AssertionFailure()
               << "lifeguard called " << call.text << " where its wait was due";
    if (const std::string dropped = take(sandbox_.drop_caches());
        dropped != (dropping ? "1\n" : ""))
        return testing::AssertionFailure() << "drop_caches was given \"" << dropped << "\"";
    if (cycle.empty())
        cycle.push_back(Outcome::nothing);
    // restart() has already taken the console text that came before its sequence, so what is left
    // here belongs to no restart.
    if (const std::string console = take(sandbox_.console()); !console.empty())
        return testing::AssertionFailure()
               << "the console was given \"" << console << "\" in a cycle without restart";
    return testing::AssertionSuccess();
}

testing::AssertionResult LifeguardSession::restart(const Call& first, Cycle& cycle)
{
    // The message went to the console before the sequence began.
    const std::string console = take(sandbox_.console());
    // The calls are the same for each kind of restart; the console text tells them apart.
    if (console == "Timed reboot now\n")
        cycle.push_back(Outcome::timed_restart);
    else if (console == "Free RAM too low, reboot now\n")
        cycle.push_back(Outcome::low_ram_restart);
    else if (console.empty())
        cycle.push_back(Outcome::restart_without_message);
    else
        return testing::AssertionFailure() << "the console was given \"" << console << "\"";
    // The log record carries no newline, so "Timed reboot now\n" is passed on as "Timed reboot
    // now".
    return follow_restart(first, console.empty() ? "" : console.substr(0, console.size() - 1));
}

testing::AssertionResult LifeguardSession::follow_restart(const Call& first,
                                                          const std::string& message)
{
    // And to the system log, unless it takes nothing.
    if (!stuck_log_) {
        // The record is due before step 1 is told, so a zero timeout is enough: it is either there
        // already or missing.
        const std::optional<SyslogRecord> logged =
            sandbox_.next_syslog(std::chrono::milliseconds(0));
        if (message.empty() && logged)
            return testing::AssertionFailure()
                   << "logged \"" << logged->text << "\" without a message";
        if (!message.empty() &&
            (!logged || logged->facility != LOG_USER || logged->severity != LOG_EMERG ||
             logged->identity != "lifeguard" || logged->text != message))
            return testing::AssertionFailure() << "\"" << message << "\" was not logged at "
                                               << "LOG_EMERG by lifeguard before the restart";
    }

    const std::vector<RestartStep>& steps = restart_steps();
    Call call = first;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // cycle() has already read the first call; reading again at step 1 would lose it and shift
        // the comparison by one.
        if (i > 0) {
            if (auto got = driver_.next(call); !got)
                return got;
        }
        if (call.text != steps[i].call)
            return testing::AssertionFailure()
                   << "step " << i + 1 << " of the restart sequence: lifeguard called " << call.text
                   << " where " << steps[i].call << " was due";
        if (auto got = step_done(i); !got || ended_)
            return got;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult LifeguardSession::step_done(std::size_t step)
{
    const Check what = restart_steps()[step].check;
    // lifeguard goes on as the test reads, except in a pause: only there does
    // the absence of a later step's effect say anything.
    if ((what == Check::first_pause || what == Check::second_pause) &&
        !read_file(sandbox_.low_power_mode()).empty())
        return testing::AssertionFailure() << "low_power_mode written before the signals";
    switch (what) {
        case Check::none:
            return testing::AssertionSuccess();
        case Check::first_pause:
            if (auto got = sandbox_.await("tstp"); !got)
                return got;
            // SIGTERM goes to every process, so each victim still alive must report it; they may
            // do so at different times, hence one await for each.
            for (int i = 0; i < victims_alive_; ++i)
                if (auto got = sandbox_.await("term " + std::to_string(i)); !got)
                    return got;
            if (sandbox_.saw("reaped victim"))
                return testing::AssertionFailure()
                       << "a victim ended before SIGKILL: " << sandbox_.history();
            // Pauses within the sequence end just like the wait between cycles: SIGUSR1, "woke",
            // "go".
            return next_cycle();
        case Check::second_pause:
            for (int i = 0; i < victims_alive_; ++i)
                if (auto got = sandbox_.await("reaped victim " + std::to_string(i) + " signaled " +
                                              std::to_string(SIGKILL));
                    !got)
                    return got;
            // Should the reboot fail, a later sequence in this session has no victims to wait for.
            victims_alive_ = 0;
            return next_cycle();
        case Check::low_power:
            // Taking the text, not just reading it, leaves the file empty for the pause checks of
            // a later sequence.
            if (const std::string written = take(sandbox_.low_power_mode()); written != "on\n")
                return testing::AssertionFailure()
                       << "low_power_mode was given \"" << written << "\"";
            return testing::AssertionSuccess();
        case Check::last_pause:
            return next_cycle();
        case Check::reboot:
            // A reboot that fails returns to lifeguard, and cycle() reads what it does next.
            if (!reboots())
                return testing::AssertionSuccess();
            // The kernel ends a PID namespace's init with SIGHUP for RB_AUTOBOOT.
            ended_ = true;
            return sandbox_.await("init signaled " + std::to_string(SIGHUP));
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult LifeguardSession::restart_to_first_pause()
{
    for (const RestartStep& step : restart_steps()) {
        if (auto got = driver_.expect(step.call); !got)
            return got;
        // Stops after "sleep 1" was told, without waking lifeguard or checking the effects of the
        // signals; that is left to the caller.
        if (step.check == Check::first_pause)
            break;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult LifeguardSession::next_cycle(const std::function<void()>& between)
{
    if (auto got = driver_.wake(); !got)
        return got;
    // Between "woke" and "go" lifeguard stands still, so files changed here cannot be read
    // half-way by the next cycle.
    if (between)
        between();
    if (!driver_.resume())
        return testing::AssertionFailure() << "lifeguard is gone";
    return testing::AssertionSuccess();
}

testing::AssertionResult start_at_uptime(std::unique_ptr<LifeguardSession>& session,
                                         const Options& options, long uptime,
                                         const std::function<bool(LifeguardSession&)>& prepare)
{
    constexpr int attempts = 5;
    Options timed = options;
    timed.uptime = uptime;
    Call call;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        session = std::make_unique<LifeguardSession>(timed);
        // Runs anew for each attempt, because each has a fresh sandbox; it must therefore bear
        // being repeated.
        if (!prepare(*session))
            return testing::AssertionFailure() << "cannot prepare the sandbox";
        if (auto got = session->start(); !got)
            return got;
        if (auto got = session->driver().next(call); !got)
            return got;
        if (call.name != "sysinfo")
            return testing::AssertionFailure() << "lifeguard's first call was " << call.name;
        // With 500 asked for, a start that reads 501 is dropped and made again, five starts at
        // most. On success the sysinfo() call is still unanswered.
        if (call.value == static_cast<unsigned long>(uptime))
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "in " << attempts << " starts lifeguard never read the"
                                       << " uptime within its second; the last read " << call.value;
}

}  // namespace harness
