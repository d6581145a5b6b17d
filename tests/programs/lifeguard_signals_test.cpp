// lifeguard and the signals sent to it: SIGUSR1 only ever ends a wait, and
// until the first restart sequence SIGTERM and SIGHUP end lifeguard.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "lifeguard_session.h"
#include "per_identity.h"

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

}  // namespace
