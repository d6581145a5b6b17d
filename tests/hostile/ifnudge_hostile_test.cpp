// ifnudge against a hostile system: its descriptor table really full when
// main() starts (filled by a preloaded library, under a real limit), a
// listener whose queue is full across many runs, and things at
// /tmp/ifaceev that are no datagram listener. It never blocks, sends at
// most its one byte W, prints only its own messages and exits 0, 1 or 2 as
// its outcome says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runner.h"
#include "sandbox.h"
#include "unix_socket.h"
#include "per_identity.h"
#include "unique_fd.h"

namespace {

using harness::Options;
using harness::Sandbox;
using harness::UniqueFd;
namespace fs = std::filesystem;

class IfnudgeHostile : public testing::Test {
protected:
    void SetUp() override { harness::skip_unless_possible(harness::Identity::root, false); }
};

struct Exhaustion {
    int free_descriptors;
    int status;
    const char* output;
    std::size_t requests;
};

class IfnudgeDescriptors : public IfnudgeHostile, public testing::WithParamInterface<Exhaustion> {};

// With no descriptor left the socket cannot be made; with one left that is
// all it needs.
TEST_P(IfnudgeDescriptors, TellsTheFullTableOrNeedsOnlyOne)
{
    if (!hostile::native_programs())
        GTEST_SKIP() << "the programs run under a runner of their own";
    const std::string filler = hostile::filler_library();
    ASSERT_FALSE(filler.empty()) << "HOSTILE_FILLER names no library";
    Sandbox sandbox(Options{});
    // The sandbox binds the library where the program can load it.
    const hostile::ScopedRunner runner(
        {"env", "HOSTILE_FREE_FDS=" + std::to_string(GetParam().free_descriptors),
         "LD_PRELOAD=" + filler});
    const fs::path at = sandbox.tmp() / "ifaceev";
    const UniqueFd listener = harness::unix_socket(at, SOCK_DGRAM, true);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(sandbox.start("ifnudge"));
    ASSERT_TRUE(sandbox.await("reaped program 0 exited " + std::to_string(GetParam().status)))
        << sandbox.history() << "; output: " << sandbox.output() << "; errors: " << sandbox.errors();
    EXPECT_EQ(GetParam().output, sandbox.output());
    EXPECT_EQ(std::vector<std::string>(GetParam().requests, "W"), harness::drain_datagrams(listener.get()));
}

INSTANTIATE_TEST_SUITE_P(Hostile, IfnudgeDescriptors,
                         testing::Values(Exhaustion{0, 1, "ifnudge: unable to open the file descriptor\n", 0},
                                         Exhaustion{1, 0, "", 1}, Exhaustion{2, 0, "", 1}));

// A listener whose queue is full stays full: every run returns at once
// with status 0 and prints nothing, and no request squeezes in.
TEST_F(IfnudgeHostile, RunsAgainstAFullListenerNeverBlock)
{
    constexpr int runs = 16;
    Sandbox sandbox(Options{.runs = runs});
    const fs::path at = sandbox.tmp() / "ifaceev";
    const UniqueFd listener = harness::unix_socket(at, SOCK_DGRAM, true);
    ASSERT_TRUE(listener);
    const UniqueFd filler = harness::unix_socket(at, SOCK_DGRAM, false);
    ASSERT_TRUE(filler);
    std::size_t fillers = 0;
    while (send(filler.get(), "F", 1, MSG_DONTWAIT) == 1)
        ++fillers;
    ASSERT_EQ(EAGAIN, errno);
    ASSERT_TRUE(sandbox.start("ifnudge"));
    for (int i = 0; i < runs; ++i)
        ASSERT_TRUE(sandbox.await("reaped program " + std::to_string(i) + " exited 0")) << sandbox.history();
    EXPECT_EQ("", sandbox.output());
    EXPECT_EQ(std::vector<std::string>(fillers, "F"), harness::drain_datagrams(listener.get()));
}

// What sits at /tmp/ifaceev instead of a datagram listener. The send
// fails (or reaches the listener a link points at); ifnudge exits 0.
struct Impostor {
    const char* name;
    std::function<bool(const fs::path& at, std::vector<UniqueFd>& held)> make;
    bool delivered;  // to the datagram listener at tmp/elsewhere
};

const Impostor impostors[] = {
    {"stream_listener",
     [](const fs::path& at, std::vector<UniqueFd>& held) {
         held.push_back(harness::unix_socket(at, SOCK_STREAM, true));
         return held.back() && listen(held.back().get(), 1) == 0;
     },
     false},
    {"seqpacket_listener",
     [](const fs::path& at, std::vector<UniqueFd>& held) {
         held.push_back(harness::unix_socket(at, SOCK_SEQPACKET, true));
         return held.back() && listen(held.back().get(), 1) == 0;
     },
     false},
    {"regular_file", [](const fs::path& at, std::vector<UniqueFd>&) { return harness::write_file(at, "W", 0666); },
     false},
    {"directory", [](const fs::path& at, std::vector<UniqueFd>&) { return mkdir(at.c_str(), 0777) == 0; }, false},
    {"fifo", [](const fs::path& at, std::vector<UniqueFd>&) { return mkfifo(at.c_str(), 0666) == 0; }, false},
    {"dangling_symlink", [](const fs::path& at, std::vector<UniqueFd>&) { return symlink("nowhere", at.c_str()) == 0; },
     false},
    {"symlink_to_a_listener",
     [](const fs::path& at, std::vector<UniqueFd>&) { return symlink("elsewhere", at.c_str()) == 0; }, true},
    {"stale_socket_file",
     [](const fs::path& at, std::vector<UniqueFd>&) {
         // Bound, then closed: the name stays with nobody behind it.
         return static_cast<bool>(harness::unix_socket(at, SOCK_DGRAM, true));
     },
     false},
};

class IfnudgeImpostor : public IfnudgeHostile, public testing::WithParamInterface<Impostor> {};

TEST_P(IfnudgeImpostor, SendsNothingAstrayAndExitsZero)
{
    Sandbox sandbox(Options{});
    const UniqueFd elsewhere = harness::unix_socket(sandbox.tmp() / "elsewhere", SOCK_DGRAM, true);
    ASSERT_TRUE(elsewhere);
    std::vector<UniqueFd> held;
    ASSERT_TRUE(GetParam().make(sandbox.tmp() / "ifaceev", held));
    ASSERT_TRUE(sandbox.start("ifnudge"));
    ASSERT_TRUE(sandbox.await("reaped program 0 exited 0")) << sandbox.history();
    EXPECT_EQ("", sandbox.output());
    EXPECT_EQ(std::vector<std::string>(GetParam().delivered ? 1 : 0, "W"), harness::drain_datagrams(elsewhere.get()));
}

INSTANTIATE_TEST_SUITE_P(Hostile, IfnudgeImpostor, testing::ValuesIn(impostors),
                         [](const testing::TestParamInfo<Impostor>& info) { return std::string(info.param.name); });

}  // namespace
