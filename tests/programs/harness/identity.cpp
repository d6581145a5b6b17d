/*
 * Finds out by trial whether a sandbox can be built as root or as an ordinary user. A forked child
 * takes the identity, calls unshare() and returns the errno as its exit status, so neither new
 * namespaces nor dropped ids touch the calling process. The callers turn a nonzero errno into a
 * readable reason and keep the answer, good or bad, for the life of the process.
 */
#include "identity.h"

#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace harness {
namespace {

// The errno of unshare(flags) in a child that has taken the identity, or 0.
int unshare_error(Identity identity, int flags)
{
    const pid_t child = fork();
    if (child == 0) {
        if (identity == Identity::ordinary && !become_ordinary())
            _exit(EPERM);
        // An unprivileged process may make other namespaces only inside a user namespace of its
        // own; given both flags in one call, the kernel makes the user namespace first.
        if (identity == Identity::ordinary)
            flags |= CLONE_NEWUSER;
        _exit(unshare(flags) == 0 ? 0 : errno);
    }
    int status = 0;
    // A child that could not be forked, waited for or that died by a signal counts as an error, so
    // 0 means that unshare() worked.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return ECHILD;
    return WEXITSTATUS(status);
}

}  // namespace

std::string name(Identity identity)
{
    return identity == Identity::root ? "root" : "ordinary_user";
}

uid_t sandbox_uid(Identity identity)
{
    if (identity == Identity::root)
        return 0;
    // Run by uid 1000 this gives 1000, run by root 4242.
    return geteuid() == 0 ? ordinary_uid : geteuid();
}

bool become_ordinary()
{
    if (geteuid() != 0)
        return true;
    // Groups and gid go first, since leaving uid 0 gives up the capabilities they need. Setting
    // real, effective and saved ids leaves no way back to root.
    if (setgroups(0, nullptr) != 0 || setresgid(ordinary_uid, ordinary_uid, ordinary_uid) != 0 ||
        setresuid(ordinary_uid, ordinary_uid, ordinary_uid) != 0)
        return false;
    // A change of user makes the process undumpable, which would leave its
    // uid_map to root; it also clears the parent-death signal.
    return prctl(PR_SET_DUMPABLE, 1) == 0;
}

std::optional<std::string> unavailable(Identity identity)
{
    static std::map<Identity, std::optional<std::string>> known;
    if (const auto found = known.find(identity); found != known.end())
        return found->second;

    std::optional<std::string> reason;
    // Root builds an ordinary user's sandbox from a mount namespace of its
    // own, in which it binds what the sandbox runs (build_sandbox.cpp).
    const int root_mounts = identity == Identity::ordinary && geteuid() == 0
                                ? unshare_error(Identity::root, CLONE_NEWNS)
                                : 0;
    if (identity == Identity::root && geteuid() != 0) {
        reason = "needs root: root sandboxes are built without a user namespace";
    } else if (root_mounts != 0) {
        reason =
            "root cannot make the mount namespace in which it binds what an ordinary "
            "user's sandbox runs (" +
            std::string(strerror(root_mounts)) + ")";
    } else if (const int error = unshare_error(identity, CLONE_NEWNS | CLONE_NEWPID)) {
        reason = identity == Identity::root
                     ? "cannot make PID and mount namespaces: " + std::string(strerror(error))
                     : "the kernel does not let an ordinary user make a user namespace here (" +
                           std::string(strerror(error)) + ")";
    }
    known[identity] = reason;
    return reason;
}

std::optional<std::string> time_namespaces_unavailable()
{
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        const Identity identity = geteuid() == 0 ? Identity::root : Identity::ordinary;
        if (const int error = unshare_error(identity, CLONE_NEWTIME))
            return "this kernel makes no time namespace (" + std::string(strerror(error)) + ")";
        return std::nullopt;
    }();
    return reason;
}

}  // namespace harness
