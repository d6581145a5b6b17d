// Tasks asleep in the kernel's sleeping primitives, counted per site.
#include <array>
#include <condition_variable>
#include <mutex>

#include "sleepers.hpp"

namespace host {
namespace {

// Keeps one count of sleeping tasks per site, raised and lowered by the lifetime of an Asleep
// object, so that another thread can block until enough tasks wait there.
std::mutex sleepers_mutex;
std::condition_variable sleepers_changed;
std::array<int, 4> asleep_at{};

int& count_at(SleepSite site)
{
    return asleep_at.at(static_cast<std::size_t>(site));
}

}  // namespace

Asleep::Asleep(SleepSite site) : site_(site)
{
    {
        std::lock_guard lock(sleepers_mutex);
        ++count_at(site_);
    }
    sleepers_changed.notify_all();
}

Asleep::~Asleep()
{
    // No notify here: wait_for_sleepers() waits for a count to rise, which a decrement cannot
    // bring about.
    std::lock_guard lock(sleepers_mutex);
    --count_at(site_);
}

int sleepers(SleepSite site)
{
    std::lock_guard lock(sleepers_mutex);
    return count_at(site);
}

bool wait_for_sleepers(SleepSite site, int count, std::chrono::milliseconds guard)
{
    std::unique_lock lock(sleepers_mutex);
    return sleepers_changed.wait_for(lock, guard, [&] { return count_at(site) >= count; });
}

}  // namespace host
