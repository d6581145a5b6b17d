// Races on the GNSS driver, meant for ThreadSanitizer: readers of
// dump_message and post_result against the poll cycle while the receiver
// keeps talking (every sentence it sends is read once, none is lost),
// against unbinding and binding again, opens reading the rests of their
// texts at other offsets while other opens take sentences and evict rests,
// and a reader asleep in poll while the module goes (remove wakes it).
// Every text read must be one sentence the receiver sent, whole, and none
// may come twice; every piece of a rest must be its own open's text; no
// cycle may run after remove; nothing may be left behind. And one at a
// time: a cycle waits for a read in progress, it signals with the buffer's
// lock held, and the files appear only once the record is there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "figures.hpp"
#include "held_access.hpp"
#include "host/sysfs.hpp"
#include "host/sleepers.hpp"
#include "navtap_rig.hpp"

extern "C" {
#include <linux/device.h>
}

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
        if (n < 0)
            problem("read a text that is no sentence sent: " + text.substr(0, 60));
        else
            took(n, last);
    }
    // Sentence n taken by one reader, whose previous number was last.
    void took(long n, long& last)
    {
        std::lock_guard lock(mutex_);
        if (!seen_.insert(n).second) {
            problems_.push_back("sentence " + std::to_string(n) + " read twice");
        } else if (n <= last) {
            problems_.push_back("sentence " + std::to_string(n) + " read after " +
                                std::to_string(last));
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
        return std::vector<std::string>(
            problems_.begin(), problems_.begin() + std::min<std::size_t>(problems_.size(), 20));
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

// The kernel and the bound driver, and what the racing tasks share; the
// tasks are stopped and joined at the end of the case, however it ends.
class NavtapRaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.load();
        ASSERT_EQ(host::bound_driver(rig.dev()), "navtap");
    }
    void TearDown() override { stop_tasks(); }
    void stop_tasks()
    {
        done = true;
        for (auto& t : tasks)
            if (t.joinable())
                t.join();
    }

    host::Kernel kernel;
    NavtapRig rig;
    Collector collector;
    std::atomic<bool> done{false};
    std::vector<std::thread> tasks;
};

TEST_F(NavtapRaces, ReadersAgainstThePollCycleWhileTheReceiverTalks)
{
    const long sentences = 3000 * run_scale();
    constexpr int readers = 4;

    std::atomic<long long> operations{0};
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
    stop_tasks();
    EXPECT_THAT(collector.problems(), IsEmpty());
    EXPECT_EQ(collector.sentences(), sentences);
    host::unload_module("navtap");
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", "navtap", "operations", operations.load());
    report_figure("races", "navtap", "sentences", collector.sentences());
}

TEST_F(NavtapRaces, ReadersAndThePollCycleWhileUnbindingAndBinding)
{
    const int cycles = 300 * run_scale();
    constexpr int readers = 3;

    std::atomic<long long> operations{0};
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
    stop_tasks();
    EXPECT_THAT(collector.problems(), IsEmpty());
    host::unload_module("navtap");
    EXPECT_EQ(host::pending_work(), 0);
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", "navtap", "bind-cycles", cycles);
    report_figure("races", "navtap", "operations", operations.load());
}

// Texts read in pieces: a take from offset 0 that asks for less than the
// sentence leaves its rest with the open file, and later reads at other
// offsets return pieces of that rest, or end of file once the rest has
// gone (read to its end, or let go for a newer take when every slot was
// taken). Opens that take a sentence's head and close keep their slots
// until a newer take needs one, so rests are evicted all the time.
//
// Each sentence's text differs from every other's at nearly every byte,
// so a piece read out of a slot that a newer take has just filled shows
// as a wrong text; and that read would be a race on the slot's bytes.
constexpr std::size_t head_size = 14;  // "$GPTXT," and six digits and ","
constexpr std::size_t body_size = 160;

std::string piecewise_text(long n)
{
    const std::string digits = std::to_string(n % 1000000);
    std::string text = "$GPTXT," + std::string(6 - digits.size(), '0') + digits + ",";
    for (std::size_t i = 0; i < body_size; ++i)
        text += static_cast<char>('A' + (n * 7 + static_cast<long>(i)) % 26);
    return text;
}

// The number in the head of a piecewise_text(), or -1.
long head_number(const std::string& head)
{
    if (head.size() != head_size || head.compare(0, 7, "$GPTXT,") != 0 || head.back() != ',')
        return -1;
    const std::string digits = head.substr(7, 6);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(digits);
}

struct PieceFigures {
    std::atomic<long long> pieces{0};   // rest reads that returned bytes
    std::atomic<long long> evicted{0};  // rests gone before their end
    std::atomic<long long> taken{0};    // sentences taken, whole or in part
};

// One open's rest, read at offsets other than 0 in pieces of the sizes
// the rounds choose: sequential reads and preads anywhere in the text.
// Every piece must be the open's own text at that offset, in full; once
// a read has found the rest gone, it stays gone.
void read_rest(host::SysfsFile& file, const std::string& text, std::uint32_t seed,
               Collector& collector, PieceFigures& figures)
{
    const long len = static_cast<long>(text.size());
    long pos = static_cast<long>(head_size);
    bool gone = false;
    bool finished = false;  // a read reached the text's end, which lets the rest go
    for (int step = 0; pos < len; ++step) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t count = 1 + (seed >> 16) % 40;
        const bool at_pos = step % 3 != 2;
        const long off = at_pos ? pos : 1 + static_cast<long>((seed >> 8) % (len + 4));
        const host::ReadResult r = at_pos ? file.read(count) : file.pread(off, count);
        const std::string want = off < len ? text.substr(off, count) : std::string();
        if (r.ret == 0) {
            if (!want.empty()) {
                if (!gone && !finished)
                    ++figures.evicted;
                gone = true;
            }
            if (at_pos)
                break;
            continue;
        }
        if (r.ret < 0 || gone || r.data != want) {
            collector.problem("rest of " + text.substr(0, head_size) + " at " +
                              std::to_string(off) + (gone ? " after the rest had gone" : "") +
                              ": read " + std::to_string(r.ret) + " \"" + r.data.substr(0, 40) +
                              "\", not \"" + want.substr(0, 40) + "\"");
            return;
        }
        ++figures.pieces;
        finished = finished || off + r.ret == len;
        if (at_pos)
            pos += r.ret;
    }
}

// A round of one open: take a sentence's head, then (a reader) its rest,
// or (a dropper) nothing more, closing with the rest still kept.
bool take_head(NavtapRig& rig, bool reader, std::uint32_t seed, Collector& collector,
               PieceFigures& figures, long& last)
{
    host::SysfsFile file(rig.dev(), "dump_message", O_RDONLY);
    const host::ReadResult head = file.read(head_size);
    if (head.ret == -EAGAIN)
        return false;
    const long n = head_number(head.data);
    if (head.ret != static_cast<long>(head_size) || n < 0) {
        collector.problem("a take of " + std::to_string(head_size) + " bytes read " +
                          std::to_string(head.ret) + " \"" + head.data + "\"");
        return true;
    }
    collector.took(n, last);
    ++figures.taken;
    if (reader)
        read_rest(file, piecewise_text(n), seed, collector, figures);
    return true;
}

TEST_F(NavtapRaces, RestsReadAtOtherOffsetsWhileOtherOpensTakeAndEvict)
{
    const long sentences = 4000 * run_scale();
    constexpr int readers = 4;
    constexpr int droppers = 2;

    PieceFigures figures;
    for (int t = 0; t < readers + droppers; ++t) {
        tasks.emplace_back([&, t] {
            long last = -1;
            std::uint32_t seed = 0x9e3779b9u * static_cast<std::uint32_t>(t + 1);
            while (!done.load()) {
                seed = seed * 1103515245u + 12345u;
                if (!take_head(rig, t < readers, seed, collector, figures, last))
                    std::this_thread::yield();
            }
        });
    }
    // The receiver and the poll cycles: a few sentences ahead of the
    // readers, so that the buffer holds several at a time.
    long fed = 0;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (figures.taken.load() < sentences && collector.problems().empty() &&
           std::chrono::steady_clock::now() < guard) {
        if (rig.receiver.ready() < 4 * body_size) {
            std::string burst;
            for (int k = 0; k < 8; ++k, ++fed)
                burst += piecewise_text(fed) + "\r\n";
            rig.receiver.feed(burst);
        }
        NavtapRig::cycle();
        rig.receiver.clear_accesses();
        std::this_thread::yield();
    }
    stop_tasks();
    EXPECT_THAT(collector.problems(), IsEmpty());
    EXPECT_GE(figures.taken.load(), sentences);
    // A run in which no rest was read in pieces, or none was evicted while
    // its open still read it, has shown nothing.
    EXPECT_GT(figures.pieces.load(), 0);
    EXPECT_GT(figures.evicted.load(), 0);
    host::unload_module("navtap");
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", "navtap", "operations", figures.taken.load() + figures.pieces.load());
    report_figure("races", "navtap", "sentences", figures.taken.load());
    std::printf("%lld sentences taken, %lld pieces of rests read, %lld rests evicted while read\n",
                figures.taken.load(), figures.pieces.load(), figures.evicted.load());
}

// The unload wakes a reader asleep in poll, long before its timeout: it
// finds the file gone, and the unload does not wait for it.
TEST_F(NavtapRaces, ReaderAsleepInPollIsWokenByTheUnload)
{
    const int rounds = 5 * run_scale();
    constexpr int timeout_ms = 30000;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            rig.load();
            ASSERT_EQ(host::bound_driver(rig.dev()), "navtap");
        }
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

// A cycle that comes while a read holds the buffer waits for it, and
// touches neither the bus nor the buffer meanwhile; then it runs whole.
// The read is stood for by the buffer's lock, taken as a read takes it.
TEST_F(NavtapRaces, ACycleWaitsForAReadInProgress)
{
    const NavtapRecordView* record = rig.record();
    ASSERT_NE(record, nullptr);
    ::mutex* data_mutex = const_cast<::mutex*>(&record->data_mutex);
    rig.receiver.feed(numbered(1) + "\r\n");
    rig.receiver.clear_accesses();
    ::mutex_lock(data_mutex);
    auto cycle = std::async(std::launch::async, [] { NavtapRig::cycle(); });
    const Outcome outcome = returned_or_slept(cycle, host::SleepSite::mutex);
    const auto accesses = rig.receiver.access_texts();
    ::mutex_unlock(data_mutex);
    cycle.get();
    EXPECT_EQ(outcome, Outcome::slept) << "the cycle did not wait for the read";
    EXPECT_THAT(accesses, IsEmpty());
    EXPECT_EQ(rig.receiver.ready(), 0u);
    EXPECT_EQ(rig.read_message(), numbered(1));
}

// Each signal of dump_message comes while the cycle holds the buffer.
TEST_F(NavtapRaces, TheCycleSignalsWithTheBuffersLockHeld)
{
    const NavtapRecordView* record = rig.record();
    ASSERT_NE(record, nullptr);
    ::mutex* data_mutex = const_cast<::mutex*>(&record->data_mutex);
    int signals = 0;
    int unlocked = 0;
    host::set_sysfs_notify_hook([&](::device&, const std::string& name) {
        if (name != "dump_message")
            return;
        ++signals;
        if (!::mutex_is_locked(data_mutex))
            ++unlocked;
    });
    rig.receiver.feed(numbered(1) + "\r\n");
    NavtapRig::cycle(3);
    host::set_sysfs_notify_hook(nullptr);
    EXPECT_EQ(signals, 3);
    EXPECT_EQ(unlocked, 0) << "signals given with the lock free";
}

// The files appear only once the record is the client's driver data: a
// task that reads them the moment they appear finds an empty buffer.
TEST_F(NavtapRaces, FilesAppearOnlyOnceTheRecordIsTheDriverData)
{
    ASSERT_EQ(host::unbind_device(rig.dev()), 0);
    std::vector<std::string> problems;
    int groups = 0;
    host::set_sysfs_group_hook([&](::device& dev) {
        ++groups;
        if (!dev_get_drvdata(&dev)) {
            problems.push_back("the files appeared before the driver data was set");
            return;
        }
        const long ret = host::sysfs_read(dev, "dump_message").ret;
        if (ret != -EAGAIN)
            problems.push_back("dump_message read " + std::to_string(ret) + " as it appeared");
        if (host::sysfs_read(dev, "post_result").data != "failed\n")
            problems.push_back("post_result read wrong as it appeared");
    });
    ASSERT_EQ(host::bind_device(rig.dev(), "navtap"), 0);
    host::set_sysfs_group_hook(nullptr);
    EXPECT_EQ(groups, 1);
    EXPECT_THAT(problems, IsEmpty());
}

}  // namespace
