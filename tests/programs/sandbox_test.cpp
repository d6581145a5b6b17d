// The guard in front of every program start, and the start itself: from
// wherever the programs are, and failing at once, with its reason, where a
// program cannot start.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "per_identity.h"
#include "pid_namespace.h"
#include "sandbox.h"
#include "scoped_setting.h"
#include "settings.h"
#include "unix_socket.h"

namespace {

namespace fs = std::filesystem;
using harness::Identity;
using harness::Options;
using harness::Sandbox;
using harness::ScopedSetting;

TEST(PidNamespaceGuard, RefusesTheTestsOwnNamespace)
{
    EXPECT_FALSE(harness::in_fresh_pid_namespace(harness::current_pid_namespace()));
    EXPECT_FALSE(harness::in_fresh_pid_namespace({}));
}

int exit_code(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class PidNamespaceGuard : public harness::PerIdentity {};

// The guard holds for the init of a namespace made after the outer one was
// noted, and for that init's child, and not for the process that made it.
TEST_P(PidNamespaceGuard, AcceptsANewNamespacesInitAndItsChild)
{
    const harness::NamespaceId outer = harness::current_pid_namespace();
    const pid_t builder = fork();
    if (builder == 0) {
        if (identity() == Identity::ordinary &&
            (!harness::become_ordinary() || unshare(CLONE_NEWUSER) != 0))
            _exit(10);
        if (unshare(CLONE_NEWPID) != 0)
            _exit(11);
        if (harness::in_fresh_pid_namespace(outer))
            _exit(12);
        const pid_t init = fork();
        if (init == 0) {
            if (!harness::in_fresh_pid_namespace(outer))
                _exit(13);
            const pid_t child = fork();
            if (child == 0)
                _exit(harness::in_fresh_pid_namespace(outer) ? 0 : 14);
            _exit(exit_code(child));
        }
        _exit(exit_code(init));
    }
    EXPECT_EQ(0, exit_code(builder));
}

INSTANTIATE_TEST_SUITE_P(Sandbox, PidNamespaceGuard, harness::identities(), harness::identity_name);

// Who runs the program: an ordinary user's sandbox, or root's with the
// program as root or as another user.
struct Runner {
    const char* name;
    Identity identity;
    std::optional<uid_t> program_uid;
};

constexpr uid_t other_user = 4244;

const Runner runners[] = {{"ordinary_user", Identity::ordinary, {}},
                          {"root", Identity::root, {}},
                          {"root_program_as_4244", Identity::root, other_user}};

void skip_unless_possible(const Runner& runner)
{
    if (auto reason = harness::unavailable(runner.identity))
        GTEST_SKIP() << *reason;
    if (runner.program_uid && geteuid() != 0)
        GTEST_SKIP() << "only root runs a program as another user";
}

bool copy_into(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    return !error && fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// A folder that only its owner may enter, beside the suite's build (where
// files may be executed, which a /tmp need not allow).
class ClosedFolder {
public:
    ClosedFolder()
    {
        std::string pattern = (fs::current_path() / "closed-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ClosedFolder(const ClosedFolder&) = delete;
    ClosedFolder& operator=(const ClosedFolder&) = delete;
    ~ClosedFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool contains(const testing::AssertionResult& result, const std::string& text)
{
    return std::string(result.message()).find(text) != std::string::npos;
}

class ProgramsCopied : public testing::TestWithParam<Runner> {
protected:
    void SetUp() override { skip_unless_possible(GetParam()); }
};

// A copy of the build output in a folder that only its owner may enter, as
// a checkout in root's home or in a `mktemp -d` folder is: the program and
// the probe library it preloads run from there as they do from the build.
TEST_P(ProgramsCopied, RunFromAFolderClosedToTheSandboxsUser)
{
    const ClosedFolder closed;
    ASSERT_FALSE(closed.path().empty()) << std::strerror(errno);
    const fs::path build = closed.path() / "checkout" / "build";
    ASSERT_TRUE(copy_into(harness::program_path("ifnudge"), build / "programs" / "ifnudge"));
    ASSERT_TRUE(copy_into(harness::probe_library(), build / "probe" / "libprogram-probe.so"));
    const ScopedSetting programs("BSP_PROGRAMS_DIR", build / "programs");
    const ScopedSetting probe("BSP_PROGRAMS_PROBE", build / "probe" / "libprogram-probe.so");

    Sandbox sandbox(
        Options{.identity = GetParam().identity, .program_uid = GetParam().program_uid});
    const fs::path at = sandbox.tmp() / "ifaceev";
    const harness::UniqueFd listener = harness::unix_socket(at, SOCK_DGRAM, true);
    ASSERT_TRUE(listener);
    ASSERT_EQ(0, chmod(at.c_str(), 0666));
    ASSERT_TRUE(sandbox.start("ifnudge"));
    ASSERT_TRUE(sandbox.await("reaped program 0 exited 0"));
    EXPECT_EQ(std::vector<std::string>{"W"}, harness::drain_datagrams(listener.get()));
    EXPECT_EQ("", sandbox.errors());
}

INSTANTIATE_TEST_SUITE_P(Sandbox, ProgramsCopied, testing::ValuesIn(runners),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr auto at_once = std::chrono::seconds(1);

struct Unstartable {
    const char* name;
    Runner runner;
    bool ifnudge;  // a copy of ifnudge, else a text file
    mode_t mode;
    const char* reason;
};

const Unstartable unstartables[] = {
    {"closed_to_an_ordinary_user", runners[0], true, 0700, "Permission denied"},
    {"closed_to_user_4244", runners[2], true, 0700, "Permission denied"},
    {"no_executable_format", runners[1], false, 0755, "Exec format error"},
};

class ProgramStart : public testing::TestWithParam<Unstartable> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "only root makes a file that the sandbox's user may not reach";
        skip_unless_possible(GetParam().runner);
    }
};

// A program that the sandbox cannot execute fails the start at once, and
// the failure names the file and the reason.
TEST_P(ProgramStart, FailsAtOnceNamingTheFileAndTheReason)
{
    const Unstartable& c = GetParam();
    const ClosedFolder folder;
    ASSERT_FALSE(folder.path().empty()) << std::strerror(errno);
    const fs::path program = folder.path() / "ifnudge";
    if (c.ifnudge)
        ASSERT_TRUE(copy_into(harness::program_path("ifnudge"), program));
    else
        ASSERT_TRUE(harness::write_file(program, "no program\n", 0644));
    ASSERT_EQ(0, chmod(program.c_str(), c.mode));
    const ScopedSetting programs("BSP_PROGRAMS_DIR", folder.path());
    // A text file fails its exec, not a runner's.
    std::optional<ScopedSetting> native;
    if (!c.ifnudge)
        native.emplace("BSP_PROGRAMS_RUNNER", "");

    Sandbox sandbox(Options{.identity = c.runner.identity, .program_uid = c.runner.program_uid});
    const auto begin = std::chrono::steady_clock::now();
    const testing::AssertionResult started = sandbox.start("ifnudge");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, at_once);
    ASSERT_FALSE(started);
    EXPECT_TRUE(contains(started, program.string())) << started.message();
    EXPECT_TRUE(contains(started, c.reason)) << started.message();
}

INSTANTIATE_TEST_SUITE_P(Sandbox, ProgramStart, testing::ValuesIn(unstartables),
                         [](const auto& info) { return std::string(info.param.name); });

// needs-gone, a program that execs but that the dynamic loader cannot start
// (its library is missing), alone in a closed folder that the suite takes
// its programs from.
class ProgramLoad : public testing::Test {
protected:
    void SetUp() override
    {
        if (auto reason = harness::unavailable(identity))
            GTEST_SKIP() << *reason;
        ASSERT_FALSE(folder.path().empty()) << std::strerror(errno);
        ASSERT_TRUE(copy_into(BSP_NEEDS_GONE, folder.path() / "needs-gone"));
        ASSERT_EQ(0, chmod((folder.path() / "needs-gone").c_str(), 0755));
    }

    const Identity identity = geteuid() == 0 ? Identity::root : Identity::ordinary;
    const ClosedFolder folder;
    const ScopedSetting programs{"BSP_PROGRAMS_DIR", folder.path()};
};

// It ends the wait for its outcome at once, with the loader's message.
TEST_F(ProgramLoad, AFailingLoaderEndsTheWaitAtOnceWithItsMessage)
{
    const ScopedSetting native("BSP_PROGRAMS_RUNNER", "");
    Sandbox sandbox(Options{.identity = identity});
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(sandbox.start("needs-gone"));
    const testing::AssertionResult ended = sandbox.await("reaped program 0 exited 0");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, at_once);
    ASSERT_FALSE(ended);
    EXPECT_TRUE(contains(ended, "libprograms-gone.so")) << ended.message();
}

// The runner's first word is a command, found on PATH as exec finds it; one
// that is not installed stops the start with its name, not a bind error.
TEST_F(ProgramLoad, ARunnersBareWordIsLookedUpOnPath)
{
    {
        const ScopedSetting runner("BSP_PROGRAMS_RUNNER", "env");
        Sandbox sandbox(Options{.identity = identity});
        ASSERT_TRUE(sandbox.start("needs-gone"));
        const testing::AssertionResult ended = sandbox.await("reaped program 0 exited 0");
        ASSERT_FALSE(ended);
        EXPECT_TRUE(contains(ended, "libprograms-gone.so")) << ended.message();
    }
    const ScopedSetting runner("BSP_PROGRAMS_RUNNER", "bsp-no-such-runner -L /");
    Sandbox sandbox(Options{.identity = identity});
    const testing::AssertionResult started = sandbox.start("needs-gone");
    ASSERT_FALSE(started);
    EXPECT_TRUE(contains(started, "the runner bsp-no-such-runner")) << started.message();
}

}  // namespace
