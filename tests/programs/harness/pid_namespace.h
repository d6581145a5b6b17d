// The guard in front of every program start.  lifeguard signals every
// process it may (kill with pid -1) and restarts the system; outside a PID
// namespace of the test's own making, as root, that ends the machine.
#pragma once

#include <sys/types.h>

namespace harness {

struct NamespaceId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const NamespaceId&) const = default;
};

// The PID namespace of the calling process; {0, 0} if it cannot be told.
NamespaceId current_pid_namespace();

// True only in a PID namespace other than `outer` (and a known one), whose
// process 1 is the caller or the caller's parent: the sandbox's own init.
bool in_fresh_pid_namespace(const NamespaceId& outer);

}  // namespace harness
