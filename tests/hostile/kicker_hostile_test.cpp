// kicker sent each signal whose default action ends a process, once while
// it sleeps between passes and once at once after it starts, whatever it
// is doing then. It installs no handler: it must end by that very signal,
// leave the watchdog count as it last wrote it (30000, or untouched if it
// had not yet written), touch no other register and log nothing more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "per_identity.h"
#include "runner.h"
#include "sandbox.h"
#include "settings.h"
#include "unique_fd.h"

namespace {

using harness::Mem;
using harness::Options;
using harness::Sandbox;
using harness::UniqueFd;

constexpr off_t rtc_block = 0x80056000;
constexpr off_t watchdog_count = rtc_block + 0x50;
constexpr off_t other_register = rtc_block + 0x40;
constexpr std::uint32_t planted_count = 1234;
constexpr std::uint32_t other_value = 0x5a5a1234;

bool poke(const std::filesystem::path& mem, off_t at, std::uint32_t value)
{
    const UniqueFd fd(open(mem.c_str(), O_WRONLY | O_CLOEXEC));
    return fd && pwrite(fd.get(), &value, sizeof(value), at) == sizeof(value);
}

std::optional<std::uint32_t> peek(const std::filesystem::path& mem, off_t at)
{
    std::uint32_t value = 0;
    const UniqueFd fd(open(mem.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || pread(fd.get(), &value, sizeof(value), at) != sizeof(value))
        return std::nullopt;
    return value;
}

struct Terminating {
    const char* name;
    int number;
};

const Terminating signals[] = {
    {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},
    {"SIGILL", SIGILL},       {"SIGTRAP", SIGTRAP},     {"SIGABRT", SIGABRT},
    {"SIGBUS", SIGBUS},       {"SIGFPE", SIGFPE},       {"SIGKILL", SIGKILL},
    {"SIGUSR1", SIGUSR1},     {"SIGSEGV", SIGSEGV},     {"SIGUSR2", SIGUSR2},
    {"SIGPIPE", SIGPIPE},     {"SIGALRM", SIGALRM},     {"SIGTERM", SIGTERM},
    {"SIGSTKFLT", SIGSTKFLT}, {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ},
    {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},     {"SIGIO", SIGIO},
    {"SIGPWR", SIGPWR},       {"SIGSYS", SIGSYS},       {"SIGRTMIN", 34},
    {"SIGRTMAX", 64},
};

class KickerSignal : public testing::TestWithParam<Terminating> {
protected:
    void SetUp() override
    {
        harness::skip_unless_possible(harness::Identity::root, false);
        if (!hostile::native_programs())
            GTEST_SKIP() << "the programs run under a runner of their own";
        // No core files: the signals that dump one would leave it behind.
        no_cores.emplace(std::vector<std::string>{"prlimit", "--core=0:0", "--"});
    }

    std::optional<hostile::ScopedRunner> no_cores;
};

TEST_P(KickerSignal, EndsByItWhileAsleepWithTheCountAsLastWritten)
{
    const int sig = GetParam().number;
    Sandbox sandbox(Options{.mem = Mem::sparse});
    ASSERT_TRUE(poke(sandbox.mem(), watchdog_count, planted_count));
    ASSERT_TRUE(poke(sandbox.mem(), other_register, other_value));
    ASSERT_TRUE(sandbox.start("kicker"));

    // The first pass is done once its line is logged: it sleeps now.
    const auto line = sandbox.next_syslog(harness::patience());
    ASSERT_TRUE(line) << sandbox.history() << "; errors: " << sandbox.errors();
    EXPECT_EQ("Tickling watchdog. Time remaining was " + std::to_string(planted_count) + "\n", line->text);
    // Its store follows the line at once; give it the moment it needs.
    for (int i = 0; i < 100 && peek(sandbox.mem(), watchdog_count) != 30000u; ++i)
        usleep(10000);
    ASSERT_EQ(30000u, peek(sandbox.mem(), watchdog_count));

    ASSERT_TRUE(sandbox.signal_program(sig));
    ASSERT_TRUE(sandbox.await("reaped program 0 signaled " + std::to_string(sig))) << sandbox.history();
    EXPECT_EQ(30000u, peek(sandbox.mem(), watchdog_count));
    EXPECT_EQ(other_value, peek(sandbox.mem(), other_register));
    EXPECT_FALSE(sandbox.next_syslog(std::chrono::milliseconds(0)));
    EXPECT_EQ("", sandbox.output());
}

TEST_P(KickerSignal, EndsByItAtOnceWhateverItWasDoing)
{
    const int sig = GetParam().number;
    Sandbox sandbox(Options{.mem = Mem::sparse});
    ASSERT_TRUE(poke(sandbox.mem(), watchdog_count, planted_count));
    ASSERT_TRUE(poke(sandbox.mem(), other_register, other_value));
    ASSERT_TRUE(sandbox.start("kicker"));
    ASSERT_TRUE(sandbox.signal_program(sig));
    ASSERT_TRUE(sandbox.await("reaped program 0 signaled " + std::to_string(sig))) << sandbox.history();

    // Killed before its store or after it, never in between two values.
    const auto count = peek(sandbox.mem(), watchdog_count);
    EXPECT_TRUE(count == planted_count || count == 30000u) << *count;
    EXPECT_EQ(other_value, peek(sandbox.mem(), other_register));
    int lines = 0;
    while (const auto line = sandbox.next_syslog(std::chrono::milliseconds(0))) {
        EXPECT_EQ("Tickling watchdog. Time remaining was " + std::to_string(planted_count) + "\n", line->text);
        ++lines;
    }
    EXPECT_LE(lines, 1);
    EXPECT_EQ("", sandbox.output());
}

INSTANTIATE_TEST_SUITE_P(Hostile, KickerSignal, testing::ValuesIn(signals),
                         [](const testing::TestParamInfo<Terminating>& info) { return std::string(info.param.name); });

}  // namespace
