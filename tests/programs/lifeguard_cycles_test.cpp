// lifeguard over several cycles: the low-memory rule and its flag, skipped
// cycles, the restart sequence in full, and what a failed reboot leaves.
// SIGUSR1 from the test starts each next cycle.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "lifeguard_session.h"
#include "per_identity.h"

namespace {

using harness::Cycle;
using harness::enough_ram;
using harness::Identity;
using harness::LifeguardSession;
using harness::low_ram;
using harness::low_ram_threshold;
using harness::Options;
using harness::Outcome;
using harness::Privilege;
using harness::Reading;

constexpr const char* no_file = nullptr;  // no /tmp/timed-reboot
const Reading enough{enough_ram};
const Reading low{low_ram};
const Reading sysinfo_fails{0, EFAULT};

struct Step {
    const char* deadline;  // /tmp/timed-reboot for this cycle, or no_file
    Reading reading;       // the answer to its sysinfo(), if it asks
    Cycle expected;
    std::vector<int> signals;  // sent to lifeguard during the wait before this cycle
};

struct Sequence {
    const char* name;
    Privilege privilege;
    std::optional<long> uptime;
    std::vector<Step> steps;
};

const Sequence sequences[] = {
    {"low_good_low",
     Privilege::full,
     {},
     {{no_file, low, {Outcome::cache_drop}, {}},
      {no_file, enough, {Outcome::nothing}, {}},
      {no_file, low, {Outcome::cache_drop}, {}}}},
    {"low_low",
     Privilege::full,
     {},
     {{no_file, low, {Outcome::cache_drop}, {}}, {no_file, low, {Outcome::low_ram_restart}, {}}}},
    {"low_skipped_low",
     Privilege::full,
     {},
     {{no_file, low, {Outcome::cache_drop}, {}},
      {"-1\n", low, {Outcome::skipped}, {}},
      {"-99999999999999", low, {Outcome::skipped}, {}},
      {no_file, low, {Outcome::low_ram_restart}, {}}}},
    {"threshold_is_enough",
     Privilege::full,
     {},
     {{no_file, low, {Outcome::cache_drop}, {}},
      {no_file, {low_ram_threshold}, {Outcome::nothing}, {}},
      {no_file, low, {Outcome::cache_drop}, {}}}},
    {"just_below_threshold_twice",
     Privilege::full,
     {},
     {{no_file, {low_ram_threshold - 1}, {Outcome::cache_drop}, {}},
      {no_file, {low_ram_threshold - 1}, {Outcome::low_ram_restart}, {}}}},
    {"zero_hours_keep_the_memory_rule",
     Privilege::full,
     {},
     {{"0\n", low, {Outcome::cache_drop}, {}}, {"0\n", low, {Outcome::low_ram_restart}, {}}}},
    // The timed check comes first and its restart does not return.
    {"timed_and_low_in_one_cycle",
     Privilege::full,
     2 * 3600,
     {{no_file, low, {Outcome::cache_drop}, {}}, {"1\n", low, {Outcome::timed_restart}, {}}}},
    {"sysinfo_fails",
     Privilege::full,
     {},
     {{no_file, enough, {Outcome::nothing}, {}},
      {no_file, sysinfo_fails, {Outcome::restart_without_message}, {}}}},
    // Without CAP_SYS_BOOT the reboot fails and each cycle repeats the
    // sequence while its condition holds; from the first sequence on SIGTERM
    // and SIGHUP are ignored, and SIGUSR1 never ends lifeguard.
    {"no_reboot_privilege_low_memory",
     Privilege::no_reboot,
     {},
     {{no_file, low, {Outcome::cache_drop}, {}},
      {no_file, low, {Outcome::low_ram_restart}, {SIGUSR1, SIGUSR1, SIGUSR1}},
      {no_file, low, {Outcome::low_ram_restart}, {SIGTERM, SIGHUP}},
      {no_file, enough, {Outcome::nothing}, {SIGTERM, SIGHUP}},
      {no_file, low, {Outcome::cache_drop}, {}}}},
    // A failed timed restart returns into its cycle, whose memory check runs.
    {"no_reboot_privilege_timed_and_low",
     Privilege::no_reboot,
     2 * 3600,
     {{no_file, low, {Outcome::cache_drop}, {}},
      {"1\n", low, {Outcome::timed_restart, Outcome::low_ram_restart}, {}},
      {"1\n", enough, {Outcome::timed_restart}, {}},
      {"-1\n", low, {Outcome::skipped}, {}}}},
    {"no_reboot_privilege_sysinfo_fails",
     Privilege::no_reboot,
     {},
     {{no_file, sysinfo_fails, {Outcome::restart_without_message}, {}},
      {no_file, low, {Outcome::cache_drop}, {}}}},
};

class LifeguardCycles : public harness::PerIdentityCase<Sequence> {
protected:
    bool needs_time_namespace() const override { return c().uptime.has_value(); }
};

bool has_restart(const Cycle& cycle)
{
    return std::any_of(cycle.begin(), cycle.end(), [](Outcome o) {
        return o == Outcome::timed_restart || o == Outcome::low_ram_restart ||
               o == Outcome::restart_without_message;
    });
}

TEST_P(LifeguardCycles, EachCycleDoesWhatItsReadingsCallFor)
{
    const Sequence& sequence = c();
    LifeguardSession session(Options{.identity = identity(),
                                     .uptime = sequence.uptime,
                                     .privilege = sequence.privilege,
                                     .victims = 1});
    ASSERT_TRUE(session.set_deadline(sequence.steps.front().deadline));
    ASSERT_TRUE(session.start());

    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        const Step& step = sequence.steps[i];
        ASSERT_FALSE(session.ended()) << "the system restarted before this cycle";
        if (i > 0) {
            for (int sig : step.signals)
                ASSERT_TRUE(session.sandbox().signal_program(sig));
            bool written = false;
            ASSERT_TRUE(session.next_cycle([&] { written = session.set_deadline(step.deadline); }));
            ASSERT_TRUE(written);
        }
        Cycle cycle;
        ASSERT_TRUE(session.cycle(step.reading, cycle));
        EXPECT_EQ(step.expected, cycle);
    }
    // Only the last cycle may restart the system, and does where it may.
    EXPECT_EQ(has_restart(sequence.steps.back().expected) && session.reboots(), session.ended());
    if (!session.ended()) {
        EXPECT_FALSE(session.sandbox().saw("reaped program")) << session.sandbox().history();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, LifeguardCycles,
                         testing::Combine(harness::identities(), testing::ValuesIn(sequences)),
                         harness::case_name<Sequence>);

}  // namespace
