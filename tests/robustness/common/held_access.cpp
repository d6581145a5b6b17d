/*
 * Stops one task inside a GPIO or delay hook while the test runs others. The hook calls pass() on
 * the event's own task; the first chosen event blocks there until release(), and wait_held() tells
 * the test that it has.
 */
#include "held_access.hpp"

#include "host/clock.hpp"

namespace robustness {

void Gate::pass(bool chosen, const std::string& event)
{
    std::unique_lock lock(mutex_);
    // A gate holds once: later events pass straight through, chosen or not, and are recorded only
    // until the release.
    if (held_ || released_) {
        if (held_ && !released_)
            while_held_.push_back(event);
        return;
    }
    if (!chosen)
        return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
}

bool Gate::wait_held(std::chrono::milliseconds guard)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, guard, [this] { return held_; });
}

void Gate::release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

std::future<long>& Gate::start(std::function<long()> op)
{
    return tasks_.emplace_back(std::async(std::launch::async, std::move(op)));
}

std::vector<std::string> Gate::while_held() const
{
    std::lock_guard lock(mutex_);
    return while_held_;
}

void Gate::finish()
{
    // The release must come first, since destroying a std::async future waits for its task, which
    // may itself wait for the held one.
    release();
    tasks_.clear();
}

GpioGate::GpioGate(std::function<bool(const host::GpioAccess&)> pick)
{
    host::set_gpio_access_hook([this, pick = std::move(pick)](const host::GpioAccess& access) {
        pass(pick(access), access.consumer + (access.write ? " set" : " read"));
    });
}

GpioGate::~GpioGate()
{
    // Done here and not left to ~Gate(), because the hook captures this and has to be removed
    // after the tasks end.
    finish();
    host::set_gpio_access_hook(nullptr);
}

DelayGate::DelayGate(std::uint64_t us)
{
    host::set_delay_hook([this, us](std::uint64_t delay) {
        pass(delay == us, "delay of " + std::to_string(delay) + " us");
    });
}

DelayGate::~DelayGate()
{
    finish();
    host::set_delay_hook(nullptr);
}

}  // namespace robustness
