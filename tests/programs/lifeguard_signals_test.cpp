// lifeguard and the signals sent to it: SIGUSR1 only ever ends a wait, until
// the first restart sequence SIGTERM and SIGHUP end lifeguard, and SIGALRM
// ends it also while its message waits for the system log.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

#include "lifeguard_session.h"
#include "per_identity.h"
#include "stuck_log.h"

namespace {

using harness::Cycle;
using harness::LifeguardSession;
using harness::Options;
using harness::Outcome;

struct EndingSignal {
    const char* name;
    int number;
};

const EndingSignal ending_signals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

class LifeguardEndingSignal : public harness::PerIdentityCase<EndingSignal> {};

TEST_P(LifeguardEndingSignal, EndsLifeguardBeforeAnyRestart)
{
    LifeguardSession session(Options{.identity = identity()});
    ASSERT_TRUE(session.start());
    Cycle cycle;
    ASSERT_TRUE(session.cycle({}, cycle));
    ASSERT_EQ(Cycle{Outcome::nothing}, cycle);
    ASSERT_TRUE(session.sandbox().signal_program(c().number));
    EXPECT_TRUE(session.sandbox().await("reaped program 0 signaled " + std::to_string(c().number)));
}

INSTANTIATE_TEST_SUITE_P(Programs, LifeguardEndingSignal,
                         testing::Combine(harness::identities(), testing::ValuesIn(ending_signals)),
                         harness::case_name<EndingSignal>);

class LifeguardSigusr : public harness::PerIdentity {};

// SIGUSR1 while a cycle works (here while it waits for its sysinfo() answer)
// changes nothing: the cycle ends in its full wait.  A burst of them in a
// wait ends the wait, and lifeguard goes on.
TEST_P(LifeguardSigusr, OnlyEndsAWait)
{
    LifeguardSession session(Options{.identity = identity()});
    ASSERT_TRUE(session.start());
    harness::Call call;
    ASSERT_TRUE(session.driver().next(call));
    ASSERT_EQ("sysinfo", call.name);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(session.sandbox().signal_program(SIGUSR1));
    ASSERT_TRUE(session.driver().answer(harness::enough_ram));
    ASSERT_TRUE(session.driver().expect("sleep", 120));

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(session.sandbox().signal_program(SIGUSR1));
    ASSERT_TRUE(session.next_cycle());
    Cycle cycle;
    ASSERT_TRUE(session.cycle({harness::low_ram}, cycle));
    EXPECT_EQ(Cycle{Outcome::cache_drop}, cycle);
    EXPECT_FALSE(session.sandbox().saw("reaped program"));
}

INSTANTIATE_TEST_SUITE_P(Programs, LifeguardSigusr, harness::identities(), harness::identity_name);

class LifeguardSigalrm : public harness::PerIdentityCase<harness::ForeignSigalrm> {};

// lifeguard's own timer only interrupts a message's log line; a SIGALRM
// that someone sends while the line waits, by kill() or by sigqueue(),
// ends lifeguard as it always has, with the message on the console and
// before the restart sequence begins.
TEST_P(LifeguardSigalrm, EndsLifeguardWhileItsMessageWaitsForTheLog)
{
    LifeguardSession session(Options{.identity = identity(), .victims = 1});
    harness::Sandbox& sandbox = session.sandbox();
    ASSERT_TRUE(session.stop_log());
    ASSERT_TRUE(session.start());
    Cycle cycle;
    ASSERT_TRUE(session.cycle({harness::low_ram}, cycle));
    ASSERT_EQ(Cycle{Outcome::cache_drop}, cycle);
    ASSERT_TRUE(session.next_cycle());
    harness::Call call;
    ASSERT_TRUE(session.driver().next(call));
    ASSERT_EQ("sysinfo", call.name);
    ASSERT_TRUE(session.driver().answer(harness::low_ram));

    const std::optional<testing::AssertionResult> ended =
        harness::end_by_sigalrm_in_send(sandbox, c().code);
    if (!ended)
        GTEST_SKIP() << "/proc does not show what lifeguard waits in";
    ASSERT_TRUE(*ended);
    EXPECT_EQ("Free RAM too low, reboot now\n", harness::read_file(sandbox.console()));
    // Not one step of the restart: the probe was told nothing more, and the
    // victim never had its SIGTERM.
    const std::optional<harness::Message> more =
        harness::receive(sandbox.probe(), std::chrono::milliseconds(0));
    EXPECT_TRUE(!more || more->text.empty()) << more->text;
    EXPECT_FALSE(sandbox.saw("term 0")) << sandbox.history();
    EXPECT_TRUE(session.stuck_log()->took_nothing(sandbox));
}

INSTANTIATE_TEST_SUITE_P(Programs, LifeguardSigalrm,
                         testing::Combine(harness::identities(),
                                          testing::ValuesIn(harness::foreign_sigalrms)),
                         harness::case_name<harness::ForeignSigalrm>);

}  // namespace
