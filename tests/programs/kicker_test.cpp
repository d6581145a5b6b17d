// kicker: the RTC watchdog's count (the 32-bit word at 0x80056050 of
// /dev/mem) logged and set back to 30000 at start and after every 15-second
// sleep, also while the system log takes nothing; its start failures.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "per_identity.h"
#include "sandbox.h"
#include "settings.h"
#include "stuck_log.h"

namespace {

using harness::Identity;
using harness::Mem;
using harness::Options;
using harness::Privilege;
using harness::Sandbox;
using harness::UniqueFd;

constexpr off_t rtc_block = 0x80056000;
constexpr off_t watchdog_count = rtc_block + 0x50;

bool poke(const std::filesystem::path& mem, off_t at, std::uint32_t value)
{
    const UniqueFd fd(open(mem.c_str(), O_WRONLY | O_CLOEXEC));
    return fd && pwrite(fd.get(), &value, sizeof(value), at) == sizeof(value);
}

std::optional<std::uint32_t> peek(const std::filesystem::path& mem, off_t at)
{
    const UniqueFd fd(open(mem.c_str(), O_RDONLY | O_CLOEXEC));
    std::uint32_t value;
    if (!fd || pread(fd.get(), &value, sizeof(value), at) != sizeof(value))
        return std::nullopt;
    return value;
}

// A word of the block that is not the count, with a value of its own.
constexpr off_t other_register = rtc_block + 0x40;
constexpr std::uint32_t other_value = 0x5a5a1234;
// What the hardware has counted down to by the second pass.
constexpr std::uint32_t second_count = 17321;

// The next call that kicker makes through the probe, by its text.
testing::AssertionResult expect_call(Sandbox& sandbox, const std::string& text)
{
    const std::optional<harness::Message> call =
        harness::receive(sandbox.probe(), harness::patience());
    if (!call)
        return testing::AssertionFailure() << "kicker made no call where " << text << " was due; "
                                           << sandbox.history() << "; errors: " << sandbox.errors();
    if (call->text != text)
        return testing::AssertionFailure()
               << "kicker called " << call->text << " where " << text << " was due";
    return testing::AssertionSuccess();
}

// Ends kicker's sleep as though its 15 s had gone by, and lets it on.
testing::AssertionResult end_sleep(Sandbox& sandbox)
{
    if (!harness::send_text(sandbox.probe(), "wake"))
        return testing::AssertionFailure() << "kicker is gone";
    if (auto got = expect_call(sandbox, "woke 0"); !got)
        return got;
    if (!harness::send_text(sandbox.probe(), "go"))
        return testing::AssertionFailure() << "kicker is gone";
    return testing::AssertionSuccess();
}

testing::AssertionResult logged(Sandbox& sandbox, std::uint32_t count)
{
    const std::optional<harness::SyslogRecord> line = sandbox.next_syslog(harness::patience());
    if (!line)
        return testing::AssertionFailure() << "kicker logged nothing";
    const std::string text =
        "Tickling watchdog. Time remaining was " + std::to_string(count) + "\n";
    if (line->facility != LOG_USER || line->severity != LOG_INFO || line->identity != "kicker" ||
        line->text != text)
        return testing::AssertionFailure()
               << "kicker logged \"" << line->text << "\" from " << line->identity << " at "
               << line->facility << "." << line->severity;
    return testing::AssertionSuccess();
}

struct Count {
    const char* name;
    std::uint32_t value;
};

const Count counts[] = {{"count_0", 0}, {"count_12345", 12345}, {"count_4294967295", 4294967295}};

class Kicker : public harness::PerIdentityCase<Count> {};

// Each pass logs the count as it was and reloads it at once; kicker then
// asks for 15 s of sleep.  SIGTERM ends it (it has no handler) with the
// count as it last wrote it.
TEST_P(Kicker, LogsTheCountLeftAndReloadsItEveryPass)
{
    const std::uint32_t count = c().value;
    Sandbox sandbox(Options{.identity = identity(), .probe = true, .mem = Mem::sparse});
    ASSERT_TRUE(poke(sandbox.mem(), watchdog_count, count));
    ASSERT_TRUE(poke(sandbox.mem(), other_register, other_value));
    ASSERT_TRUE(sandbox.start("kicker"));

    ASSERT_TRUE(expect_call(sandbox, "sleep 15"));
    EXPECT_TRUE(logged(sandbox, count));
    EXPECT_EQ(30000u, peek(sandbox.mem(), watchdog_count));

    ASSERT_TRUE(poke(sandbox.mem(), watchdog_count, second_count));
    ASSERT_TRUE(end_sleep(sandbox));
    ASSERT_TRUE(expect_call(sandbox, "sleep 15"));
    EXPECT_TRUE(logged(sandbox, second_count));
    EXPECT_EQ(30000u, peek(sandbox.mem(), watchdog_count));
    EXPECT_EQ(other_value, peek(sandbox.mem(), other_register));

    ASSERT_TRUE(sandbox.signal_program(SIGTERM));
    ASSERT_TRUE(sandbox.await("reaped program 0 signaled " + std::to_string(SIGTERM)));
    EXPECT_EQ(30000u, peek(sandbox.mem(), watchdog_count));
    EXPECT_FALSE(sandbox.next_syslog(std::chrono::milliseconds(0)));
    EXPECT_EQ("", sandbox.output());
}

INSTANTIATE_TEST_SUITE_P(Programs, Kicker,
                         testing::Combine(harness::identities(), testing::ValuesIn(counts)),
                         harness::case_name<Count>);

class KickerStuckLog : public harness::PerIdentity {};

// With a system log that takes nothing, a pass gives its line up after a
// moment and reloads the count all the same, well within the watchdog's
// 30 s; no timer of the log's is left to end kicker or its sleep.
TEST_P(KickerStuckLog, KeepsReloadingTheCount)
{
    constexpr std::chrono::seconds watchdog_margin(10);
    constexpr std::chrono::seconds quiet(3);
    Sandbox sandbox(Options{.identity = identity(), .probe = true, .mem = Mem::sparse});
    const harness::StuckLog log(sandbox.log());
    ASSERT_TRUE(log);
    ASSERT_TRUE(poke(sandbox.mem(), watchdog_count, 12345));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(sandbox.start("kicker"));

    ASSERT_TRUE(expect_call(sandbox, "sleep 15"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, watchdog_margin);
    EXPECT_EQ(30000u, peek(sandbox.mem(), watchdog_count));
    EXPECT_FALSE(harness::receive(sandbox.probe(), quiet)) << "kicker's sleep ended by itself";

    ASSERT_TRUE(poke(sandbox.mem(), watchdog_count, second_count));
    const auto woken = std::chrono::steady_clock::now();
    ASSERT_TRUE(end_sleep(sandbox));
    ASSERT_TRUE(expect_call(sandbox, "sleep 15"));
    EXPECT_LT(std::chrono::steady_clock::now() - woken, watchdog_margin);
    EXPECT_EQ(30000u, peek(sandbox.mem(), watchdog_count));

    ASSERT_TRUE(sandbox.signal_program(SIGTERM));
    ASSERT_TRUE(sandbox.await("reaped program 0 signaled " + std::to_string(SIGTERM)));
    EXPECT_TRUE(log.took_nothing(sandbox));
}

INSTANTIATE_TEST_SUITE_P(Programs, KickerStuckLog, harness::identities(), harness::identity_name);

class KickerSigalrm : public harness::PerIdentityCase<harness::ForeignSigalrm> {};

// kicker's own timer interrupts the line; a SIGALRM that someone sends
// while the line waits, by kill() or by sigqueue(), ends kicker as it always has, before the count
// is written.
TEST_P(KickerSigalrm, EndsByASigalrmSentWhileItsLineWaits)
{
    constexpr std::uint32_t planted = 12345;
    Sandbox sandbox(Options{.identity = identity(), .probe = true, .mem = Mem::sparse});
    const harness::StuckLog log(sandbox.log());
    ASSERT_TRUE(log);
    ASSERT_TRUE(poke(sandbox.mem(), watchdog_count, planted));
    ASSERT_TRUE(sandbox.start("kicker"));

    const std::optional<testing::AssertionResult> ended =
        harness::end_by_sigalrm_in_send(sandbox, c().code);
    if (!ended)
        GTEST_SKIP() << "/proc does not show what kicker waits in";
    ASSERT_TRUE(*ended);
    EXPECT_EQ(planted, peek(sandbox.mem(), watchdog_count));
    EXPECT_TRUE(log.took_nothing(sandbox));
}

INSTANTIATE_TEST_SUITE_P(Programs, KickerSigalrm,
                         testing::Combine(harness::identities(),
                                          testing::ValuesIn(harness::foreign_sigalrms)),
                         harness::case_name<harness::ForeignSigalrm>);

struct StartFailure {
    const char* name;
    Mem mem;
    mode_t mode;  // of the file in place of /dev/mem
    Privilege privilege;
    const char* output;
};

const StartFailure start_failures[] = {
    {"no_mem", Mem::absent, 0, Privilege::full, "Unable to open mem: No such file or directory\n"},
    {"no_privilege", Mem::sparse, 0, Privilege::none, "Unable to open mem: Permission denied\n"},
    {"mapping_refused", Mem::fifo, 0600, Privilege::full, "mmap failed.\n"},
};

class KickerStart : public harness::PerIdentityCase<StartFailure> {};

// Each start failure is one line on standard output and status 255, with
// nothing logged.
TEST_P(KickerStart, FailsWithItsMessageAndStatus255)
{
    const StartFailure& failure = c();
    Sandbox sandbox(Options{
        .identity = identity(), .privilege = failure.privilege, .probe = true, .mem = failure.mem});
    if (failure.mem != Mem::absent) {
        ASSERT_EQ(0, chmod(sandbox.mem().c_str(), failure.mode));
    }
    ASSERT_TRUE(sandbox.start("kicker"));
    ASSERT_TRUE(sandbox.await("reaped program 0 exited 255")) << sandbox.output();
    EXPECT_EQ(failure.output, sandbox.output());
    EXPECT_FALSE(sandbox.next_syslog(std::chrono::milliseconds(0)));
    // It never came to its first pause: the probe channel holds nothing but its end.
    const std::optional<harness::Message> call =
        harness::receive(sandbox.probe(), std::chrono::milliseconds(0));
    EXPECT_TRUE(!call || call->text.empty()) << call->text;
}

INSTANTIATE_TEST_SUITE_P(Programs, KickerStart,
                         testing::Combine(harness::identities(), testing::ValuesIn(start_failures)),
                         harness::case_name<StartFailure>);

}  // namespace
