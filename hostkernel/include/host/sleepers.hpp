// Tasks asleep in the kernel, by where they sleep, as the scheduler's task
// list would show them. A test waits on it to know that a task has really
// reached the point where it must wait before it lets that task go on.
#pragma once

#include <chrono>

namespace host {

enum class SleepSite {
    mutex,        // mutex_lock on a mutex that another task holds
    work_cancel,  // cancel_delayed_work_sync on a running work item
    sysfs_poll,   // SysfsFile::poll with no event to report yet
    sysfs_drain,  // removing a file whose handlers still run
};

int sleepers(SleepSite site);

// Waits until at least count tasks sleep at site; false if the guard, a
// limit in real time, runs out first.
bool wait_for_sleepers(SleepSite site, int count,
                       std::chrono::milliseconds guard = std::chrono::seconds(30));

}  // namespace host
