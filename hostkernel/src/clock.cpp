// Virtual time, delays and the system workqueue.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

extern "C" {
#include <linux/delay.h>
#include <linux/jiffies.h>
#include <linux/workqueue.h>
}

#include "host/clock.hpp"
#include "internal.hpp"
#include "sleepers.hpp"

namespace host {
namespace {

// Keeps simulated microseconds that move only when a delay or advance_ms moves them, and a table
// of delayed work items keyed by address. Delays only add to the clock; queued items run inside
// advance_ms, on its caller's task, with the clock moved up to each due time. Queueing, running
// and cancelling meet in the WorkState flags under work_mutex, which is released while a work
// function runs so that the function may queue or cancel work itself.
constexpr std::uint64_t us_per_jiffy = 1000000 / HZ;

std::atomic<std::uint64_t> clock_us{0};

struct WorkState {
    bool pending = false;
    bool running = false;
    bool canceling = false;
    std::uint64_t due_us = 0;
};

std::mutex work_mutex;
std::condition_variable work_idle;
// An entry is made by host_init_delayed_work and lasts until forget_work_in or reset_clock erases
// it. Map nodes stay put, so a WorkState reference survives other insertions while cancel sleeps.
std::map<delayed_work*, WorkState> works;

TestHook<std::uint64_t> delay_hook;

void delay(std::uint64_t us)
{
    // The clock moves before the hook runs, so the hook sees the time after the delay. Work that
    // falls due meanwhile stays queued until advance_ms.
    clock_us += us;
    delay_hook.run(us);
}

}  // namespace

void set_delay_hook(std::function<void(std::uint64_t us)> hook)
{
    delay_hook.set(std::move(hook));
}

std::uint64_t now_us()
{
    return clock_us.load();
}

unsigned long now_jiffies()
{
    return static_cast<unsigned long>(clock_us.load() / us_per_jiffy);
}

void advance_ms(std::uint64_t ms)
{
    const std::uint64_t target = clock_us.load() + ms * 1000;
    for (;;) {
        delayed_work* next = nullptr;
        {
            std::lock_guard lock(work_mutex);
            // One past the target lets the strict comparison below accept work due exactly at it:
            // advancing 10 ms from 5000 gives target 15000, so an item due at 15000 runs and one
            // due at 15001 waits.
            std::uint64_t best = target + 1;
            for (auto& [dwork, state] : works) {
                // A work item never runs twice at once.
                if (state.pending && !state.running && state.due_us < best) {
                    best = state.due_us;
                    next = dwork;
                }
            }
            if (!next)
                break;
            WorkState& state = works[next];
            state.pending = false;
            state.running = true;
            std::uint64_t now = clock_us.load();
            // Raises the clock but never lowers it: an overdue item, or a delay on another task,
            // may already have put it past best.
            while (now < best && !clock_us.compare_exchange_weak(now, best)) {
            }
        }
        next->work.func(&next->work);
        {
            std::lock_guard lock(work_mutex);
            // An item that queued itself again is pending by now; clearing running lets the next
            // pass pick it if it is due by the target.
            works[next].running = false;
        }
        // All waiters share one condition variable, so each must wake to check its own item.
        work_idle.notify_all();
    }
    std::uint64_t now = clock_us.load();
    while (now < target && !clock_us.compare_exchange_weak(now, target)) {
    }
}

int pending_work()
{
    std::lock_guard lock(work_mutex);
    return static_cast<int>(std::count_if(works.begin(), works.end(),
                                          [](const auto& w) { return w.second.pending; }));
}

void forget_work_in(const void* block, std::size_t size)
{
    const auto* begin = static_cast<const char*>(block);
    std::lock_guard lock(work_mutex);
    for (auto it = works.begin(); it != works.end();) {
        const auto* p = reinterpret_cast<const char*>(it->first);
        // Freed memory can be reused at the same address, where a new item would otherwise inherit
        // the old entry.
        if (p >= begin && p < begin + size) {
            if (it->second.pending || it->second.running)
                fail_loudly("memory freed while a work item in it is queued or running");
            it = works.erase(it);
        } else {
            ++it;
        }
    }
}

void reset_clock()
{
    set_delay_hook(nullptr);
    std::lock_guard lock(work_mutex);
    works.clear();
    clock_us = 0;
}

void collect_clock_problems(std::vector<std::string>& out)
{
    const int n = pending_work();
    if (n)
        out.push_back(std::to_string(n) + " delayed work item(s) still queued");
}

}  // namespace host

extern "C" {

struct workqueue_struct {
};
static workqueue_struct system_workqueue;
struct workqueue_struct* system_wq = &system_workqueue;

unsigned long host_jiffies(void)
{
    return host::now_jiffies();
}

void udelay(unsigned long usecs)
{
    host::delay(usecs);
}

void mdelay(unsigned long msecs)
{
    host::delay(static_cast<std::uint64_t>(msecs) * 1000);
}

void msleep(unsigned int msecs)
{
    // Widened before multiplying: 5000000 ms is 5000000000 us, more than 32 bits hold.
    host::delay(static_cast<std::uint64_t>(msecs) * 1000);
}

void host_init_delayed_work(struct delayed_work* dwork, work_func_t func)
{
    std::lock_guard lock(host::work_mutex);
    auto it = host::works.find(dwork);
    if (it != host::works.end() && (it->second.pending || it->second.running))
        host::fail_loudly("INIT_DELAYED_WORK on a queued or running work item");
    dwork->work.func = func;
    host::works[dwork] = {};
}

bool queue_delayed_work_on(int, struct workqueue_struct* wq, struct delayed_work* dwork,
                           unsigned long delay)
{
    if (wq != system_wq)
        host::fail_loudly("work queued on an unknown workqueue");
    std::lock_guard lock(host::work_mutex);
    auto it = host::works.find(dwork);
    if (it == host::works.end())
        host::fail_loudly("delayed work queued before INIT_DELAYED_WORK");
    host::WorkState& state = it->second;
    // An item already pending keeps its earlier due time. One that is merely running may be queued
    // again.
    if (state.pending || state.canceling)
        return false;
    state.pending = true;
    // Due at the start of the jiffy delay ticks after this one.
    state.due_us = (host::now_jiffies() + delay) * host::us_per_jiffy;
    return true;
}

bool cancel_delayed_work_sync(struct delayed_work* dwork)
{
    std::unique_lock lock(host::work_mutex);
    auto it = host::works.find(dwork);
    if (it == host::works.end())
        host::fail_loudly("cancel of a delayed work that was never initialised");
    host::WorkState& state = it->second;
    const bool was_pending = state.pending;
    // While canceling, the item cannot queue itself again.
    state.canceling = true;
    state.pending = false;
    if (state.running) {
        host::Asleep asleep(host::SleepSite::work_cancel);
        // The wait releases work_mutex, which advance_ms needs to clear running. Called from the
        // item's own function it would never return.
        host::work_idle.wait(lock, [&] { return !state.running; });
    }
    state.pending = false;
    state.canceling = false;
    return was_pending;
}

}  // extern "C"
