/*
 * Tells PID namespaces apart by the device and inode behind their /proc entry.
 */
#include "pid_namespace.h"

#include <sys/stat.h>
#include <unistd.h>

namespace harness {

NamespaceId current_pid_namespace()
{
    struct stat st;
    if (stat("/proc/self/ns/pid", &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

bool in_fresh_pid_namespace(const NamespaceId& outer)
{
    const NamespaceId here = current_pid_namespace();
    // An unknown side must be ruled out first: {0, 0} differs from every real namespace.
    if (here == NamespaceId{} || outer == NamespaceId{} || here == outer)
        return false;
    return getpid() == 1 || getppid() == 1;
}

}  // namespace harness
