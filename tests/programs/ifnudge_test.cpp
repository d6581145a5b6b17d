// ifnudge: one datagram "W" to /tmp/ifaceev, never a wait longer than
// 1.5 s, the outcome in its exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "per_identity.h"
#include "sandbox.h"
#include "unix_socket.h"

namespace {

using harness::Identity;
using harness::Options;
using harness::Sandbox;
using harness::UniqueFd;

enum class Listener {
    none,
    bound,  // a datagram socket bound at /tmp/ifaceev
    full,   // the same, its queue filled up by the test
};

// One run of ifnudge: what it finds at the socket's path, which call fails, and what must come
// out. requests leaves out the test's own fillers, which the test adds to the expected queue
// itself.
struct Case {
    const char* name;
    Listener listener;
    std::string fault;  // a call failed by the probe library
    std::vector<std::string> arguments;
    int status;
    const char* output;
    int requests;  // datagrams "W" the listener receives
};

// A request that nobody can take is no error: without a listener or with a full queue the status
// is still 0. A failed socket() gives 1, a poll that fails or times out gives 2, and in both the
// listener must receive nothing.
const Case cases[] = {
    {"listener", Listener::bound, "", {}, 0, "", 1},
    {"arguments_change_nothing", Listener::bound, "", {"--now", "eth0"}, 0, "", 1},
    {"no_listener", Listener::none, "", {}, 0, "", 0},
    {"full_queue_does_not_block", Listener::full, "", {}, 0, "", 0},
    {"no_socket",
     Listener::bound,
     "socket=EMFILE",
     {},
     1,
     "ifnudge: unable to open the file descriptor\n",
     0},
    {"poll_times_out", Listener::bound, "poll=timeout", {}, 2, "ifnudge: timeout\n", 0},
    {"poll_fails", Listener::bound, "poll=EINVAL", {}, 2, "ifnudge: timeout\n", 0},
};

class Ifnudge : public harness::PerIdentityCase<Case> {};

TEST_P(Ifnudge, SendsOneRequestAndTellsTheOutcome)
{
    Sandbox sandbox(Options{.identity = identity(), .fault = c().fault});
    const std::filesystem::path at = sandbox.tmp() / "ifaceev";
    // Declared out here so that it stays open until the queue is read at the end.
    UniqueFd listener;
    std::size_t fillers = 0;
    if (c().listener != Listener::none) {
        listener = harness::unix_socket(at, SOCK_DGRAM, true);
        ASSERT_TRUE(listener);
        // Sending to a socket's path needs write permission on it, which the umask may have
        // withheld from the user that ifnudge runs as.
        ASSERT_EQ(0, chmod(at.c_str(), 0666));
        ASSERT_TRUE(sandbox.give(at, sandbox.owner()));
    }
    if (c().listener == Listener::full) {
        // Closed at the end of this block; the datagrams it sent stay in the listener's queue.
        const UniqueFd filler = harness::unix_socket(at, SOCK_DGRAM, false);
        ASSERT_TRUE(filler);
        while (send(filler.get(), "F", 1, MSG_DONTWAIT) == 1)
            ++fillers;
        // Proves that the loop ended on a full queue and not on some other error, before anything
        // else can change errno.
        ASSERT_EQ(EAGAIN, errno);
        ASSERT_GT(fillers, 0u);
    }

    ASSERT_TRUE(sandbox.start("ifnudge", c().arguments));
    // Once the program is reaped it can send no more, so the drain below sees all that it sent.
    ASSERT_TRUE(sandbox.await("reaped program 0 exited " + std::to_string(c().status)))
        << "output: " << sandbox.output();
    EXPECT_EQ(c().output, sandbox.output());

    if (listener) {
        const std::vector<std::string> queued = harness::drain_datagrams(listener.get());
        std::vector<std::string> expected(fillers, "F");
        // The queue keeps its order, so the fillers come first. With a full queue requests is 0
        // and the fillers alone must be left.
        expected.insert(expected.end(), c().requests, "W");
        EXPECT_EQ(expected, queued);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Ifnudge,
                         testing::Combine(harness::identities(), testing::ValuesIn(cases)),
                         harness::case_name<Case>);

class IfnudgeRuns : public harness::PerIdentity {};

// Two runs must leave two datagrams: the queue is read only after both have exited, so a request
// that is lost or sent twice changes the count.
TEST_P(IfnudgeRuns, EachRunSendsItsOwnRequest)
{
    Sandbox sandbox(Options{.identity = identity(), .runs = 2});
    const std::filesystem::path at = sandbox.tmp() / "ifaceev";
    const UniqueFd listener = harness::unix_socket(at, SOCK_DGRAM, true);
    ASSERT_TRUE(listener);
    ASSERT_EQ(0, chmod(at.c_str(), 0666));
    ASSERT_TRUE(sandbox.start("ifnudge"));
    ASSERT_TRUE(sandbox.await("reaped program 0 exited 0"));
    ASSERT_TRUE(sandbox.await("reaped program 1 exited 0"));
    EXPECT_EQ(std::vector<std::string>({"W", "W"}), harness::drain_datagrams(listener.get()));
}

INSTANTIATE_TEST_SUITE_P(Programs, IfnudgeRuns, harness::identities(), harness::identity_name);

}  // namespace
