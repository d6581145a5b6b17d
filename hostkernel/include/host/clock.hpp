// Virtual time. udelay() and mdelay() advance it; delayed work runs when a
// test advances it, in the advancing thread, as a workqueue worker would.
#pragma once

#include <cstdint>
#include <functional>

namespace host {

std::uint64_t now_us();
unsigned long now_jiffies();

// Moves the clock forward by the given time, running every delayed work
// item that falls due on the way, in order of its due time.
void advance_ms(std::uint64_t ms);

// Runs on the delaying task at each udelay(), mdelay() and msleep(), with
// the delay in microseconds, once the clock has moved on; empty clears.
void set_delay_hook(std::function<void(std::uint64_t us)> hook);

// Number of delayed work items queued and not yet run.
int pending_work();

}  // namespace host
