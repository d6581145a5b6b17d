// Races on the GNSS driver, meant for ThreadSanitizer: readers of
// dump_message and post_result against the poll cycle while the receiver
// keeps talking (every sentence it sends is read once, none is lost),
// against unbinding and binding again, and a reader asleep in poll while
// the module goes (which, as in kernfs, does not wake it). Every text read must be one sentence the receiver
// sent, whole, and none may come twice; no cycle may run after remove;
// nothing may be left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "figures.hpp"
#include "host/sleepers.hpp"
#include "navtap_rig.hpp"

using ::testing::IsEmpty;

namespace {

using namespace robustness;

std::string numbered(long n)
{
    return "$GPTXT,01,01,02," + std::to_string(n) + "*5B";
}

// The number in a sentence of numbered(), or -1 for any other text.
long number_of(const std::string& text)
{
    const std::string head = "$GPTXT,01,01,02,";
    if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + 4 ||
        text.compare(text.size() - 3, 3, "*5B") != 0)
        return -1;
    const std::string digits = text.substr(head.size(), text.size() - head.size() - 3);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(digits);
}

class Collector {
public:
    // A text read by one reader, whose previous number was last.
    void take(const std::string& text, long& last)
    {
        const long n = number_of(text);
        std::lock_guard lock(mutex_);
        if (n < 0) {
            problems_.push_back("read a text that is no sentence sent: " + text.substr(0, 60));
        } else if (!seen_.insert(n).second) {
            problems_.push_back("sentence " + std::to_string(n) + " read twice");
        } else if (n <= last) {
            problems_.push_back("sentence " + std::to_string(n) + " read after " + std::to_string(last));
        }
        last = n;
    }
    void problem(const std::string& p)
    {
        std::lock_guard lock(mutex_);
        problems_.push_back(p);
    }
    std::vector<std::string> problems() const
    {
        std::lock_guard lock(mutex_);
        return std::vector<std::string>(problems_.begin(),
                                        problems_.begin() + std::min<std::size_t>(problems_.size(), 20));
    }
    long long sentences() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<long long>(seen_.size());
    }

private:
    mutable std::mutex mutex_;
    std::set<long> seen_;
    std::vector<std::string> problems_;
};

// Readers take sentences out until told to stop; each reads post_result
// now and then, which must always say "failed\n".
void read_until(NavtapRig& rig, Collector& collector, std::atomic<bool>& done,
                std::atomic<long long>& operations)
{
    long last = -1;
    while (!done.load()) {
        const host::ReadResult r = host::sysfs_read(rig.dev(), "dump_message");
        ++operations;
        if (r.ret >= 0)
            collector.take(r.data, last);
        else if (r.ret != -EAGAIN && r.ret != -ENOENT && r.ret != -ENODEV)
            collector.problem("dump_message read failed with " + std::to_string(r.ret));
        if (operations.load() % 16 == 0) {
            const host::ReadResult p = host::sysfs_read(rig.dev(), "post_result");
            if (p.ret >= 0 && p.data != "failed\n")
                collector.problem("post_result read " + p.data);
        }
    }
}

TEST(NavtapRaces, ReadersAgainstThePollCycleWhileTheReceiverTalks)
{
    const long sentences = 3000 * run_scale();
    constexpr int readers = 4;
    host::Kernel kernel;
    NavtapRig rig;
    rig.load();
    ASSERT_EQ(host::bound_driver(rig.dev()), "navtap");

    Collector collector;
    std::atomic<bool> done{false};
    std::atomic<long long> operations{0};
    std::vector<std::thread> tasks;
    for (int t = 0; t < readers; ++t)
        tasks.emplace_back([&] { read_until(rig, collector, done, operations); });
    // The receiver's output and the poll cycles, on the workqueue's side.
    for (long n = 0; n < sentences; n += 5) {
        std::string burst;
        for (long k = n; k < n + 5; ++k)
            burst += numbered(k) + "\r\n";
        rig.receiver.feed(burst);
        NavtapRig::cycle();
        ++operations;
    }
    // Cycles go on until the readers have taken what the receiver holds:
    // a full buffer leaves the rest in the receiver, and a sentence cut at
    // the buffer's end is completed by the next cycle, so none is lost.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (collector.sentences() < sentences && std::chrono::steady_clock::now() < guard) {
        NavtapRig::cycle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    for (auto& t : tasks)
        t.join();
    EXPECT_THAT(collector.problems(), IsEmpty());
    EXPECT_EQ(collector.sentences(), sentences);
    host::unload_module("navtap");
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", "navtap", "operations", operations.load());
    report_figure("races", "navtap", "sentences", collector.sentences());
}

TEST(NavtapRaces, ReadersAndThePollCycleWhileUnbindingAndBinding)
{
    const int cycles = 300 * run_scale();
    constexpr int readers = 3;
    host::Kernel kernel;
    NavtapRig rig;
    rig.load();
    ASSERT_EQ(host::bound_driver(rig.dev()), "navtap");

    Collector collector;
    std::atomic<bool> done{false};
    std::atomic<long long> operations{0};
    std::vector<std::thread> tasks;
    for (int t = 0; t < readers; ++t)
        tasks.emplace_back([&] { read_until(rig, collector, done, operations); });
    // The workqueue's side: cycles run whenever they fall due.
    std::atomic<long> fed{0};
    tasks.emplace_back([&] {
        while (!done.load()) {
            const long n = fed.fetch_add(1);
            rig.receiver.feed(numbered(n) + "\r\n");
            NavtapRig::cycle();
            ++operations;
        }
    });
    for (int cycle = 0; cycle < cycles; ++cycle) {
        ASSERT_EQ(host::unbind_device(rig.dev()), 0);
        // Remove cancelled the cycle for good.
        if (host::pending_work() != 0)
            collector.problem("a poll cycle is queued after remove");
        std::this_thread::yield();
        ASSERT_EQ(host::bind_device(rig.dev(), "navtap"), 0);
    }
    done = true;
    for (auto& t : tasks)
        t.join();
    EXPECT_THAT(collector.problems(), IsEmpty());
    host::unload_module("navtap");
    EXPECT_EQ(host::pending_work(), 0);
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", "navtap", "bind-cycles", cycles);
    report_figure("races", "navtap", "operations", operations.load());
}

// The unload wakes a reader asleep in poll, long before its timeout: it
// finds the file gone, and the unload does not wait for it.
TEST(NavtapRaces, ReaderAsleepInPollIsWokenByTheUnload)
{
    const int rounds = 5 * run_scale();
    constexpr int timeout_ms = 30000;
    host::Kernel kernel;
    NavtapRig rig;
    for (int round = 0; round < rounds; ++round) {
        rig.load();
        ASSERT_EQ(host::bound_driver(rig.dev()), "navtap");
        host::SysfsFile file(rig.dev(), "dump_message", O_RDONLY);
        ASSERT_EQ(file.open_error(), 0);
        auto waiter = std::async(std::launch::async, [&] { return file.poll(timeout_ms); });
        ASSERT_TRUE(host::wait_for_sleepers(host::SleepSite::sysfs_poll, 1));
        host::unload_module("navtap");
        EXPECT_EQ(host::pending_work(), 0);
        // A guard far short of the poll's timeout.
        ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(waiter.get() & POLLERR);
        EXPECT_EQ(file.read().ret, -ENODEV);
        // A poll of the file once it is gone answers at once.
        EXPECT_TRUE(file.poll(-1) & POLLERR);
    }
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", "navtap", "bind-cycles", rounds);
    report_figure("races", "navtap", "operations", 3 * static_cast<long long>(rounds));
}

}  // namespace
