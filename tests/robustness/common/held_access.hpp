// Holding one task at a chosen point while others run, for the cases that
// show what may and may not happen meanwhile: a task held right after a
// line access or a delay of its own, and a task watched until it returns
// or goes to sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "host/gpio.hpp"
#include "host/sleepers.hpp"

namespace robustness {

// The first event that the hook chooses holds its task until release();
// the events of other tasks meanwhile are kept. The tasks it starts are
// waited for only once the held one is released, so that a case that finds
// a task waiting for the held one fails and does not hang.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    virtual ~Gate() { finish(); }

    // Whether the chosen event has come and holds its task; false when the
    // guard runs out first.
    bool wait_held(std::chrono::milliseconds guard = std::chrono::seconds(30));
    void release();
    // Runs op on a task of its own.
    std::future<long>& start(std::function<long()> op);
    // The events of other tasks while the chosen one was held.
    std::vector<std::string> while_held() const;

protected:
    // From the hook, on the task of the event.
    void pass(bool chosen, const std::string& event);
    // Releases the held task and waits for the tasks started.
    void finish();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::vector<std::string> while_held_;
    std::list<std::future<long>> tasks_;
};

// Holds the first line access that pick() chooses, right after it was
// made; the events kept are "<consumer> set" and "<consumer> read".
class GpioGate : public Gate {
public:
    explicit GpioGate(std::function<bool(const host::GpioAccess&)> pick);
    ~GpioGate() override;
};

// Holds the first delay (udelay, mdelay, msleep) of the length given, once
// the clock has moved on; the events kept are the other delays.
class DelayGate : public Gate {
public:
    explicit DelayGate(std::uint64_t us);
    ~DelayGate() override;
};

enum class Outcome { returned, slept, neither };

// Waits until the task behind the future has returned, or some task sleeps
// at the site, whichever comes first; neither when the guard runs out.
template <typename T>
Outcome returned_or_slept(const std::future<T>& task, host::SleepSite site,
                          std::chrono::milliseconds guard = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < end) {
        if (task.wait_for(std::chrono::microseconds(200)) == std::future_status::ready)
            return Outcome::returned;
        if (host::sleepers(site) > 0)
            return Outcome::slept;
    }
    return Outcome::neither;
}

}  // namespace robustness
