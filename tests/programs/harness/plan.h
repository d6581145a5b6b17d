// Everything the processes of a sandbox need, prepared by the test before
// it forks them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "identity.h"
#include "pid_namespace.h"

namespace harness {

// What the program keeps of the sandbox root's capabilities.
enum class Privilege {
    full,
    no_reboot,  // all but CAP_SYS_BOOT: reboot() fails with EPERM
    none,       // no capability at all, though still the namespace's root
};

// A file of the test's put in place of one inside the sandbox.
struct Placement {
    std::string target;  // inside
    std::string source;  // outside; opened once the mount namespace exists
};

// A file or folder that the program executes or loads (the program, the
// probe library, a runner and what it names), bound below the sandbox's own
// folder: the folders above the original may be closed to the sandbox's
// users, as a checkout in root's home is.
struct Reachable {
    std::string source;  // where the test found it
    std::string target;  // below the sandbox's folder; the same path inside
    int access = 0;      // what the program's user must be allowed (R_OK, X_OK)
};

struct Plan {
    Identity identity = Identity::root;
    pid_t test = 0;
    NamespaceId outer;
    std::optional<long> uptime;  // what the first sysinfo() inside reports
    Privilege privilege = Privilege::full;
    std::optional<uid_t> program_uid;
    int victims = 0;
    int runs = 1;
    bool session_leader = false;  // the program starts a session of its own

    int events = -1;  // datagram socket to the test
    int probe = -1;   // the program's end of the probe channel, or -1
    int output = -1;  // the program's standard output
    int errors = -1;  // and its standard error

    std::vector<Placement> dev;     // the whole of the private /dev
    std::vector<Placement> files;   // single files elsewhere
    std::string tmp;                // becomes /tmp
    std::vector<std::string> keep;  // folders below /tmp that must stay visible
    std::vector<Reachable> reach;

    std::vector<std::string> argv;
    std::vector<std::string> env;
};

// Runs in a child of the test: makes the namespaces, the files and the
// sandbox's init, reports how init ended and exits.
[[noreturn]] void build_sandbox(const Plan& plan);

}  // namespace harness
