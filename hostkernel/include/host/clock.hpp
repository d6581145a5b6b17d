// Virtual time. udelay() and mdelay() advance it; delayed work runs when a
// test advances it, in the advancing thread, as a workqueue worker would.
#pragma once

#include <cstdint>

namespace host {

std::uint64_t now_us();
unsigned long now_jiffies();

// Moves the clock forward by the given time, running every delayed work
// item that falls due on the way, in order of its due time.
void advance_ms(std::uint64_t ms);

// Number of delayed work items queued and not yet run.
int pending_work();

}  // namespace host
