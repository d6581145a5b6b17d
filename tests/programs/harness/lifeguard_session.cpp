#include "lifeguard_session.h"

#include <signal.h>
#include <syslog.h>

namespace harness {
namespace {

constexpr unsigned cycle_wait = 120;

// What a file that stands in for a device was given since last time.
std::string take(const std::filesystem::path& file)
{
    std::string content = read_file(file);
    truncate_file(file);
    return content;
}

Options probed(Options options)
{
    options.probe = true;
    return options;
}

}  // namespace

void PrintTo(Outcome outcome, std::ostream* out)
{
    constexpr const char* names[] = {"nothing",       "cache_drop",      "skipped",
                                     "timed_restart", "low_ram_restart", "restart_without_message"};
    *out << names[static_cast<int>(outcome)];
}

LifeguardSession::LifeguardSession(Options options)
    : options_(probed(std::move(options))),
      sandbox_(options_),
      driver_(sandbox_),
      victims_alive_(options_.victims)
{
}

bool LifeguardSession::reboots() const
{
    return options_.privilege == Privilege::full &&
           (!options_.program_uid || *options_.program_uid == 0);
}

testing::AssertionResult LifeguardSession::cycle(const Reading& reading, Cycle& cycle)
{
    cycle.clear();
    Call call;
    if (auto got = driver_.next(call); !got)
        return got;
    if (call.name == "sysinfo") {
        if (!(reading.error ? driver_.fail(reading.error) : driver_.answer(reading.freeram)))
            return testing::AssertionFailure() << "cannot answer sysinfo()";
        if (auto got = driver_.next(call); !got)
            return got;
    } else {
        cycle.push_back(Outcome::skipped);
    }

    // A restart sequence begins with a sync and then its first pause.
    while (call.name == "sync") {
        if (auto got = driver_.expect("sleep", 1); !got)
            return got;
        if (auto got = restart(cycle); !got || ended_)
            return got;
        if (auto got = driver_.next(call); !got)
            return got;
    }
    if (call.name != "sleep" || call.value != cycle_wait)
        return testing::AssertionFailure() << "lifeguard called " << call.name << " (" << call.value
                                           << ") where its wait was due";
    const std::string dropped = take(sandbox_.drop_caches());
    if (dropped == "1\n")
        cycle.push_back(Outcome::cache_drop);
    else if (!dropped.empty())
        return testing::AssertionFailure() << "drop_caches was given \"" << dropped << "\"";
    if (cycle.empty())
        cycle.push_back(Outcome::nothing);
    if (const std::string console = take(sandbox_.console()); !console.empty())
        return testing::AssertionFailure()
               << "the console was given \"" << console << "\" in a cycle without restart";
    return testing::AssertionSuccess();
}

testing::AssertionResult LifeguardSession::restart(Cycle& cycle)
{
    const std::string console = take(sandbox_.console());
    if (console == "Timed reboot now\n")
        cycle.push_back(Outcome::timed_restart);
    else if (console == "Free RAM too low, reboot now\n")
        cycle.push_back(Outcome::low_ram_restart);
    else if (console.empty())
        cycle.push_back(Outcome::restart_without_message);
    else
        return testing::AssertionFailure() << "the console was given \"" << console << "\"";
    return follow_restart(console.empty() ? "" : console.substr(0, console.size() - 1));
}

testing::AssertionResult LifeguardSession::follow_restart(const std::string& message)
{
    // The message went to the system log before the sequence began.
    const std::optional<SyslogRecord> logged = sandbox_.next_syslog(std::chrono::milliseconds(0));
    if (message.empty() && logged)
        return testing::AssertionFailure() << "logged \"" << logged->text << "\" without a message";
    if (!message.empty() &&
        (!logged || logged->facility != LOG_USER || logged->severity != LOG_EMERG ||
         logged->identity != "lifeguard" || logged->text != message))
        return testing::AssertionFailure() << "\"" << message << "\" was not logged at LOG_EMERG"
                                           << " by lifeguard";

    // First pause: after SIGTSTP to init and SIGTERM to all, before SIGKILL.
    if (auto got = sandbox_.await("tstp"); !got)
        return got;
    for (int i = 0; i < victims_alive_; ++i)
        if (auto got = sandbox_.await("term " + std::to_string(i)); !got)
            return got;
    if (sandbox_.saw("reaped victim"))
        return testing::AssertionFailure()
               << "a victim ended before SIGKILL: " << sandbox_.history();
    if (!read_file(sandbox_.low_power_mode()).empty())
        return testing::AssertionFailure() << "low_power_mode written before the signals";

    // Second pause: after a sync and SIGKILL to all.
    if (auto got = pass_pause(1); !got)
        return got;
    for (int i = 0; i < victims_alive_; ++i)
        if (auto got = sandbox_.await("reaped victim " + std::to_string(i) + " signaled " +
                                      std::to_string(SIGKILL));
            !got)
            return got;
    victims_alive_ = 0;
    if (!read_file(sandbox_.low_power_mode()).empty())
        return testing::AssertionFailure() << "low_power_mode written before the second pause";

    // Last pause: after a sync, the low-power command and the sync command.
    if (auto got = pass_pause(10); !got)
        return got;
    if (const std::string written = take(sandbox_.low_power_mode()); written != "on\n")
        return testing::AssertionFailure() << "low_power_mode was given \"" << written << "\"";

    if (auto got = next_cycle(); !got)
        return got;
    if (!reboots())
        return testing::AssertionSuccess();
    // The kernel ends a PID namespace's init with SIGHUP for RB_AUTOBOOT.
    ended_ = true;
    return sandbox_.await("init signaled " + std::to_string(SIGHUP));
}

testing::AssertionResult LifeguardSession::pass_pause(unsigned next)
{
    if (auto got = next_cycle(); !got)
        return got;
    if (auto got = driver_.expect("sync", 0); !got)
        return got;
    return driver_.expect("sleep", next);
}

testing::AssertionResult LifeguardSession::next_cycle(const std::function<void()>& between)
{
    if (auto got = driver_.wake(); !got)
        return got;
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
        if (!prepare(*session))
            return testing::AssertionFailure() << "cannot prepare the sandbox";
        if (auto got = session->start(); !got)
            return got;
        if (auto got = session->driver().next(call); !got)
            return got;
        if (call.name != "sysinfo")
            return testing::AssertionFailure() << "lifeguard's first call was " << call.name;
        if (call.value == static_cast<unsigned long>(uptime))
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "in " << attempts << " starts lifeguard never read the"
                                       << " uptime within its second; the last read " << call.value;
}

}  // namespace harness
