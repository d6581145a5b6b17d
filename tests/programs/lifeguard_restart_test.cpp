// lifeguard's restart sequence: process 1 stopped before every other process
// is told to end, and the whole sequence run although the system log takes
// nothing.  The session checks every restart's steps in order.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lifeguard_session.h"
#include "per_identity.h"

namespace {

using harness::Cycle;
using harness::LifeguardSession;
using harness::Options;
using harness::Outcome;
using harness::Privilege;
using harness::Reading;

class LifeguardRestartOrder : public harness::PerIdentity {};

// Steps 5 and 6: SIGTSTP goes to process 1 before SIGTERM goes to every
// other process.
TEST_P(LifeguardRestartOrder, StopsProcessOneBeforeSignallingTheRest)
{
    LifeguardSession session(Options{.identity = identity(), .privilege = Privilege::no_reboot});
    ASSERT_TRUE(session.start());
    harness::Call call;
    ASSERT_TRUE(session.driver().next(call));
    ASSERT_EQ("sysinfo", call.name);
    ASSERT_TRUE(session.driver().fail(EFAULT));

    std::vector<std::string> calls;
    do {
        ASSERT_TRUE(session.driver().next(call));
        calls.push_back(call.text);
    } while (call.name != "sleep");
    const auto stop = std::find(calls.begin(), calls.end(), "kill 1 " + std::to_string(SIGTSTP));
    const auto end_all =
        std::find(calls.begin(), calls.end(), "kill -1 " + std::to_string(SIGTERM));
    ASSERT_NE(calls.end(), stop) << testing::PrintToString(calls);
    ASSERT_NE(calls.end(), end_all) << testing::PrintToString(calls);
    EXPECT_LT(stop - calls.begin(), end_all - calls.begin()) << testing::PrintToString(calls);
}

INSTANTIATE_TEST_SUITE_P(Programs, LifeguardRestartOrder, harness::identities(),
                         harness::identity_name);

struct Step {
    const char* deadline;  // /tmp/timed-reboot, or nullptr for none
    Reading reading;
    Cycle expected;
};

struct StuckCase {
    const char* name;
    Privilege privilege;
    std::optional<long> uptime;
    std::vector<Step> steps;
};

const Reading enough{harness::enough_ram};
const Reading low{harness::low_ram};

// The message reaches the console; the log line is given up after a
// moment, and every step of the restart follows.  Where the reboot fails,
// lifeguard goes on with its cycles: no timer of the log's is left to
// interrupt them, and SIGUSR1 still ends the wait.
const StuckCase stuck_cases[] = {
    {"timed", Privilege::full, 2 * 3600, {{"1\n", enough, {Outcome::timed_restart}}}},
    {"low_ram",
     Privilege::full,
     {},
     {{nullptr, low, {Outcome::cache_drop}}, {nullptr, low, {Outcome::low_ram_restart}}}},
    {"timed_without_reboot_privilege",
     Privilege::no_reboot,
     2 * 3600,
     {{"1\n", enough, {Outcome::timed_restart}}, {"0\n", enough, {Outcome::nothing}}}},
    {"low_ram_without_reboot_privilege",
     Privilege::no_reboot,
     {},
     {{nullptr, low, {Outcome::cache_drop}},
      {nullptr, low, {Outcome::low_ram_restart}},
      {nullptr, enough, {Outcome::nothing}}}},
};

class LifeguardStuckLog : public harness::PerIdentityCase<StuckCase> {
protected:
    bool needs_time_namespace() const override { return c().uptime.has_value(); }
};

TEST_P(LifeguardStuckLog, RestartsAllTheSame)
{
    // Longer than the log's line may cost, and than a timer's period.
    constexpr std::chrono::seconds quiet(3);
    LifeguardSession session(Options{
        .identity = identity(), .uptime = c().uptime, .privilege = c().privilege, .victims = 1});
    ASSERT_TRUE(session.stop_log());
    ASSERT_TRUE(session.set_deadline(c().steps.front().deadline));
    ASSERT_TRUE(session.start());

    for (std::size_t i = 0; i < c().steps.size(); ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        const Step& step = c().steps[i];
        ASSERT_FALSE(session.ended());
        if (i > 0) {
            // A SIGALRM of a timer left running would end lifeguard, or its wait.
            EXPECT_FALSE(harness::receive(session.sandbox().probe(), quiet))
                << "lifeguard's wait ended by itself";
            bool written = false;
            ASSERT_TRUE(session.next_cycle([&] { written = session.set_deadline(step.deadline); }));
            ASSERT_TRUE(written);
        }
        Cycle cycle;
        ASSERT_TRUE(session.cycle(step.reading, cycle));
        EXPECT_EQ(step.expected, cycle);
    }
    EXPECT_EQ(c().privilege == Privilege::full, session.ended());
    if (!session.ended()) {
        EXPECT_FALSE(session.sandbox().saw("reaped program")) << session.sandbox().history();
    }
    EXPECT_TRUE(session.stuck_log()->took_nothing(session.sandbox()));
}

INSTANTIATE_TEST_SUITE_P(Programs, LifeguardStuckLog,
                         testing::Combine(harness::identities(), testing::ValuesIn(stuck_cases)),
                         harness::case_name<StuckCase>);

}  // namespace
