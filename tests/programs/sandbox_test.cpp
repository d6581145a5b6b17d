// The guard in front of every program start.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "per_identity.h"
#include "pid_namespace.h"

namespace {

using harness::Identity;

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

}  // namespace
