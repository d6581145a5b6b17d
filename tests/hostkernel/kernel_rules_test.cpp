// The host layer's own rules, where a mistake would hide a driver's: the
// kernel's string conversions, sysfs semantics, delayed work and devres.
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "host/sleepers.hpp"
#include "kernel_test.hpp"

extern "C" {
#include <linux/file.h>
#include <linux/kernel.h>
#include <linux/platform_device.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <linux/workqueue.h>
}

using ::testing::ElementsAre;

namespace {

TEST(KstrtointTest, FollowsTheKernelsRules)
{
    struct Case {
        const char* text;
        unsigned base;
        int ret;
        int value;
    };
    // Base 16 takes an optional sign, an optional 0x and one final newline, but no blanks. The
    // range is lopsided: -80000000 is exactly INT32_MIN, while 80000000 is one above INT32_MAX and
    // gives -ERANGE. Base 0 chooses by prefix, so "017" is octal, 1 * 8 + 7 = 15, and "0x1f" is
    // 31. In base 8 the 9 of "19" is no digit, hence -EINVAL.
    const Case cases[] = {
        {"1e0", 16, 0, 0x1e0},       {"0x20\n", 16, 0, 0x20},     {"0X20", 16, 0, 0x20},
        {"+7f", 16, 0, 0x7f},        {"-1", 16, 0, -1},           {"-80000000", 16, 0, INT32_MIN},
        {"7fffffff", 16, 0, INT32_MAX}, {"80000000", 16, -ERANGE, 0}, {"ffffffffffffffffff", 16, -ERANGE, 0},
        {"0x", 16, -EINVAL, 0},      {"\n", 16, -EINVAL, 0},      {"", 16, -EINVAL, 0},
        {"1 ", 16, -EINVAL, 0},      {" 1", 16, -EINVAL, 0},      {"1\n\n", 16, -EINVAL, 0},
        {"+-1", 16, -EINVAL, 0},     {"-+1", 16, -EINVAL, 0},     {"1g", 16, -EINVAL, 0},
        {"017", 0, 0, 15},           {"0x1f", 0, 0, 31},          {"19", 8, -EINVAL, 0},
    };
    for (const auto& c : cases) {
        int value = 0;
        EXPECT_EQ(kstrtoint(c.text, c.base, &value), c.ret) << c.text;
        // The 0 in a failing row is only filler; the value is compared on success alone.
        if (c.ret == 0) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(SysfsStreqTest, AllowsOneTrailingNewlineOnEitherSide)
{
    EXPECT_TRUE(sysfs_streq("assert", "assert"));
    EXPECT_TRUE(sysfs_streq("assert\n", "assert"));
    EXPECT_TRUE(sysfs_streq("assert", "assert\n"));
    // Just one newline is forgiven, and a carriage return counts as an ordinary character that has
    // to match.
    EXPECT_FALSE(sysfs_streq("assert\n\n", "assert"));
    EXPECT_FALSE(sysfs_streq("assert\r\n", "assert"));
    EXPECT_FALSE(sysfs_streq("Assert", "assert"));
    EXPECT_FALSE(sysfs_streq("asser", "assert"));
    EXPECT_FALSE(sysfs_streq("", "assert"));
}

TEST(StrnstrTest, MatchesWhollyWithinTheBoundAndPassesOverNul)
{
    // The array has no terminator, so the bound alone ends the search. '$' sits at index 2, behind
    // the NUL, and "\r\n" fills indices 4 and 5: a bound of 5 cuts off its second character, and a
    // bound of 2 stops just short of the '$'.
    const char held[] = {'x', '\0', '$', 'G', '\r', '\n'};
    EXPECT_EQ(strnstr(held, "$", sizeof(held)), held + 2);
    EXPECT_EQ(strnstr(held, "\r\n", sizeof(held)), held + 4);
    EXPECT_EQ(strnstr(held, "\r\n", 5), nullptr);
    EXPECT_EQ(strnstr(held, "$", 2), nullptr);
}

TEST(ScnprintfTest, ReturnsWhatWasPlaced)
{
    char buf[4];
    // Four bytes hold three characters and the NUL, so the result is 3, where snprintf would
    // return the full length of 10.
    EXPECT_EQ(scnprintf(buf, sizeof(buf), "%s", "deasserted"), 3);
    EXPECT_STREQ(buf, "dea");
    EXPECT_EQ(scnprintf(buf, sizeof(buf), "%d", 7), 1);
}

// A device with one attribute file whose show can be held up by the test.
class SysfsRulesTest : public KernelTest {
protected:
    // Static because the callbacks are plain functions with no pointer to the fixture, and atomic
    // because a test may run show on another thread while it changes these. They outlive each
    // test, so SetUp resets them.
    static inline std::atomic<bool> release_show{true};
    static inline std::atomic<int> shows{0};
    static inline std::atomic<int> stores{0};
    static inline std::atomic<const char*> shown{"word"};

    static ssize_t show(struct device*, struct device_attribute*, char* buf)
    {
        // Counted before the wait, so a test that sees the count rise knows that show is running
        // and, with release_show false, is still inside.
        ++shows;
        while (!release_show)
            std::this_thread::yield();
        return scnprintf(buf, PAGE_SIZE, "%s", shown.load());
    }

    static ssize_t store(struct device*, struct device_attribute*, const char*, size_t count)
    {
        ++stores;
        // Claims the whole input as consumed, so what a write returns is the size that reached
        // store.
        return static_cast<ssize_t>(count);
    }

    void SetUp() override
    {
        release_show = true;
        shows = stores = 0;
        shown = "word";
        attr.attr = {"value", 0644};
        attr.show = show;
        attr.store = store;
        ro.attr = {"status", 0444};
        ro.show = show;
        prealloc.attr = {"preallocated", SYSFS_PREALLOC | 0644};
        prealloc.show = show;
        prealloc.store = store;
        attrs[0] = &attr.attr;
        attrs[1] = &ro.attr;
        attrs[2] = &prealloc.attr;
        group.attrs = attrs;
        pdev = &host::add_platform_device(host::add_dt_node("plain"));
        ASSERT_EQ(sysfs_create_group(&pdev->dev.kobj, &group), 0);
    }

    void TearDown() override
    {
        if (host::sysfs_groups_live())
            sysfs_remove_group(&pdev->dev.kobj, &group);
        KernelTest::TearDown();
    }

    device_attribute attr{};
    device_attribute ro{};
    device_attribute prealloc{};
    // One slot more than there are attributes: the null left at the end terminates the list.
    attribute* attrs[4] = {};
    attribute_group group{};
    platform_device* pdev = nullptr;
};

TEST_F(SysfsRulesTest, ModesDecideWhatCanBeOpened)
{
    EXPECT_EQ(host::SysfsFile(pdev->dev, "status", O_WRONLY).open_error(), -EACCES);
    // Reading is allowed by 0444, but O_RDWR asks for writing as well and so fails as a whole.
    EXPECT_EQ(host::SysfsFile(pdev->dev, "status", O_RDWR).open_error(), -EACCES);
    EXPECT_EQ(host::SysfsFile(pdev->dev, "status", O_RDONLY).open_error(), 0);
    EXPECT_EQ(host::SysfsFile(pdev->dev, "missing", O_RDONLY).open_error(), -ENOENT);
    // An empty write succeeds without reaching store, as the unchanged count shows. The 5000 bytes
    // below are cut to one page of 4096, and the caller learns that from the return value.
    EXPECT_EQ(host::sysfs_write(pdev->dev, "value", ""), 0);
    EXPECT_EQ(stores, 0);
    EXPECT_EQ(host::sysfs_write(pdev->dev, "value", std::string(5000, 'x')), 4096);
}

// A plain file hands out the text of one show until the reader seeks back
// to 0; a preallocated one shows on every read(), at end of file too, and
// returns that text from the file position on.
TEST_F(SysfsRulesTest, ShowRunsOncePerOpenUnlessTheFileIsPreallocated)
{
    struct Case {
        const char* file;
        const char* rest;  // what a second read returns after the text changed
        int shows_to_end;  // shows run by the three reads
    };
    // Each file first gives "wo" from "word". The plain one then continues with "rd" from the text
    // it holds, one show in all. The preallocated one shows "text" afresh and returns it from
    // position 2, "xt"; its third read shows again at position 4 and finds nothing left, three
    // shows in all.
    const Case cases[] = {{"value", "rd", 1}, {"preallocated", "xt", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        shows = 0;
        shown = "word";
        host::SysfsFile file(pdev->dev, c.file, O_RDONLY);
        EXPECT_EQ(file.read(2).data, "wo");
        shown = "text";
        EXPECT_EQ(file.read(100).data, c.rest);
        EXPECT_EQ(file.read(100).ret, 0);
        EXPECT_EQ(shows, c.shows_to_end);
        // Going back to 0 makes the plain file show again too, so both kinds add exactly one show
        // here.
        file.seek(0);
        EXPECT_EQ(file.read(100).data, "text");
        EXPECT_EQ(shows, c.shows_to_end + 1);
    }
    // The bit is the kernel's own: user space sees the mode alone.
    EXPECT_EQ(host::sysfs_mode(pdev->dev, "preallocated"), 0644);
    EXPECT_EQ(host::sysfs_write(pdev->dev, "preallocated", "x"), 1);
    EXPECT_EQ(stores, 1);
}

TEST_F(SysfsRulesTest, RemovalWaitsForARunningShowAndRefusesLaterAccess)
{
    host::SysfsFile file(pdev->dev, "value", O_RDWR);
    // Closed before the reader starts, so that its show cannot finish before the removal begins.
    release_show = false;
    std::thread reader([&] { EXPECT_EQ(file.read(100).data, "word"); });
    // Until show has been entered there is nothing for the removal to wait for.
    while (shows == 0)
        std::this_thread::yield();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        sysfs_remove_group(&pdev->dev.kobj, &group);
        removed = true;
    });
    // Gives a removal that does not wait the time to return and be caught; one that does wait
    // passes however long this sleep lasts.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(removed) << "removal returned while a show was running";
    // Must come before the joins: the reader waits for this flag and the remover waits for the
    // reader.
    release_show = true;
    reader.join();
    remover.join();
    // Back at 0 the read needs a new show instead of the text already held, and the removed file
    // refuses it.
    file.seek(0);
    EXPECT_EQ(file.read(100).ret, -ENODEV);
    EXPECT_EQ(file.write("x"), -ENODEV);
}

TEST_F(SysfsRulesTest, NotifyWakesAPollWaiterUntilTheNextRead)
{
    host::SysfsFile file(pdev->dev, "value", O_RDONLY);
    EXPECT_FALSE(file.poll(0) & POLLPRI);
    std::thread waiter([&] { EXPECT_TRUE(file.poll(-1) & POLLPRI); });
    // The waiter need not be asleep yet. The event stays pending until a read, so a poll that
    // starts late still finds it, as the second check after the join confirms.
    sysfs_notify(&pdev->dev.kobj, nullptr, "value");
    waiter.join();
    EXPECT_TRUE(file.poll(0) & POLLPRI);
    // Reading is what acknowledges the event; polling leaves it in place.
    file.read(100);
    EXPECT_FALSE(file.poll(0) & POLLPRI);
}

// A binary attribute's read sees the position and the size asked for, at
// most a page, cut to the attribute's size if it has one; kernfs calls it
// for no read of 0 bytes, and advances the position by what it returned.
class BinaryAttributeRulesTest : public KernelTest {
protected:
    struct Call {
        loff_t off;
        size_t count;
    };
    // One entry per callback, in step with filps, so the same index in both describes the same
    // read. The tests read on their own thread only, so neither vector needs a lock.
    static inline std::vector<Call> calls;
    static inline std::vector<::file*> filps;

    static ssize_t read(struct file* filp, struct kobject*, struct bin_attribute*, char* buf,
                        loff_t off, size_t count)
    {
        calls.push_back({off, count});
        filps.push_back(filp);
        const std::string text = "0123456789";
        // Leaves before the subtraction below, which is unsigned and would wrap for a position
        // past the end.
        if (off >= static_cast<loff_t>(text.size()))
            return 0;
        const size_t n = std::min(count, text.size() - static_cast<size_t>(off));
        std::memcpy(buf, text.data() + off, n);
        return static_cast<ssize_t>(n);
    }

    void SetUp() override
    {
        calls.clear();
        filps.clear();
        unsized.attr = {"unsized", 0444};
        unsized.read = read;
        // The copy carries the read callback along; only the name and the size then differ. The
        // size of 0 left in unsized means no limit.
        sized = unsized;
        sized.attr = {"sized", 0444};
        sized.size = 6;
        bin_attrs[0] = &unsized;
        bin_attrs[1] = &sized;
        group.bin_attrs = bin_attrs;
        pdev = &host::add_platform_device(host::add_dt_node("binary"));
        ASSERT_EQ(sysfs_create_group(&pdev->dev.kobj, &group), 0);
    }

    void TearDown() override
    {
        if (host::sysfs_groups_live())
            sysfs_remove_group(&pdev->dev.kobj, &group);
        KernelTest::TearDown();
    }

    bin_attribute unsized{};
    bin_attribute sized{};
    bin_attribute* bin_attrs[3] = {};
    attribute_group group{};
    platform_device* pdev = nullptr;
};

TEST_F(BinaryAttributeRulesTest, ReadSeesPositionAndSizeAndAdvancesByWhatItReturned)
{
    host::SysfsFile file(pdev->dev, "unsized", O_RDONLY);
    EXPECT_EQ(file.read(4).data, "0123");
    // The request reaches the callback as 4096, one page. It has six digits left to give, and the
    // position moves from 4 to 10 by those six, not by the size asked for.
    EXPECT_EQ(file.read(100000).data, "456789");
    EXPECT_EQ(file.read(0).ret, 0);
    // A positioned read leaves the file position alone, so it is still 10 afterwards.
    EXPECT_EQ(file.pread(8, 5).data, "89");
    EXPECT_EQ(file.position(), 10);
    EXPECT_EQ(file.pread(-1, 5).ret, -EINVAL);
    host::SysfsFile cut(pdev->dev, "sized", O_RDONLY);
    // With a size of 6, a read at 4 is cut from 100 bytes to 2. At 6 nothing remains, so the next
    // read ends without a call.
    EXPECT_EQ(cut.pread(4, 100).data, "45");
    EXPECT_EQ(cut.pread(6, 100).ret, 0);
    // Seven reads make four calls: the empty one, the one at -1 and the one at the end of the
    // sized file never reach the callback.
    EXPECT_EQ(calls.size(), 4u);
    const loff_t offs[] = {0, 4, 8, 4};
    const size_t counts[] = {4, 4096, 5, 2};
    // A wrong count does not stop the test, so the loop is also bounded by the four expected
    // entries.
    for (size_t i = 0; i < calls.size() && i < 4; ++i) {
        EXPECT_EQ(calls[i].off, offs[i]) << i;
        EXPECT_EQ(calls[i].count, counts[i]) << i;
    }
    // One open is one file description; another open is another.
    EXPECT_EQ(filps[0], filps[1]);
    // Both files are still open here, so two descriptions cannot share an address by reuse.
    EXPECT_NE(filps[0], filps[3]);
}

// A file reference taken with get_file() keeps the description after its
// close, and one never put is reported at shutdown.
TEST_F(BinaryAttributeRulesTest, FileReferencesOutliveTheCloseAndAreCounted)
{
    ::file* held = nullptr;
    {
        host::SysfsFile file(pdev->dev, "unsized", O_RDONLY);
        // The read is there for its callback, which records the file pointer that get_file()
        // needs.
        file.read(1);
        held = get_file(filps.back());
        EXPECT_EQ(host::open_files_live(), 1);
    }
    EXPECT_EQ(host::open_files_live(), 1);
    // Shutdown has to come before the fput(), or there would be no outstanding reference to
    // report.
    EXPECT_THAT(kernel.shutdown(), ElementsAre("1 get_file() reference(s) never put"));
    fput(held);
    EXPECT_EQ(host::open_files_live(), 0);
}

// A dirent outlives the file's removal: a notification through it wakes a
// poller asleep on the removed file, which then sees POLLERR.
TEST_F(BinaryAttributeRulesTest, NotifyThroughADirentWakesPollersOfARemovedFile)
{
    host::SysfsFile file(pdev->dev, "unsized", O_RDONLY);
    kernfs_node* kn = sysfs_get_dirent(pdev->dev.kobj.sd, "unsized");
    ASSERT_NE(kn, nullptr);
    EXPECT_EQ(sysfs_get_dirent(pdev->dev.kobj.sd, "missing"), nullptr);
    auto waiter = std::async(std::launch::async, [&file] { return file.poll(30000); });
    ASSERT_TRUE(host::wait_for_sleepers(host::SleepSite::sysfs_poll, 1));
    sysfs_remove_group(&pdev->dev.kobj, &group);
    // Removal alone wakes nobody.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host::sleepers(host::SleepSite::sysfs_poll), 1);
    sysfs_notify_dirent(kn);
    // A guard far short of the poll's timeout: a poll of a removed file
    // that times out answers as a woken one does.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get() & (POLLERR | POLLPRI), POLLERR | POLLPRI);
    EXPECT_THAT(kernel.shutdown(), ElementsAre("1 sysfs_get_dirent() reference(s) never put"));
    sysfs_put(kn);
}

class WorkRulesTest : public KernelTest {
protected:
    // Static so that run() can queue the same item again.
    static inline delayed_work work{};
    static inline std::atomic<int> runs{0};
    static inline std::atomic<bool> hold{false};
    static inline std::atomic<bool> requeue{true};

    static void run(work_struct*)
    {
        ++runs;
        while (hold)
            std::this_thread::yield();
        // Queued after the hold, so a cancel that arrives during the hold is already waiting when
        // the item tries to queue itself again.
        if (requeue)
            schedule_delayed_work(&work, 50);
    }

    void SetUp() override
    {
        runs = 0;
        hold = false;
        requeue = true;
        INIT_DELAYED_WORK(&work, run);
    }
};

TEST_F(WorkRulesTest, RunsEveryFiftyJiffiesAsTheClockAdvances)
{
    schedule_delayed_work(&work, 50);
    // 50 jiffies are 500 ms here, so 499 ms falls just short and one more sets the item off.
    host::advance_ms(499);
    EXPECT_EQ(runs, 0);
    host::advance_ms(1);
    EXPECT_EQ(runs, 1);
    // From 500 ms to 2000 ms the item comes due at 1000, 1500 and 2000, which makes four runs with
    // the first.
    host::advance_ms(1500);
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(host::now_us(), 2000000u);
    // True because the fourth run had queued a fifth, still pending.
    EXPECT_TRUE(cancel_delayed_work_sync(&work));
}

TEST_F(WorkRulesTest, CancelWaitsForARunningItemAndStopsItsRequeue)
{
    schedule_delayed_work(&work, 50);
    hold = true;
    // The clock is advanced on a thread of its own so that this one stays free while the item is
    // held.
    std::thread worker([] { host::advance_ms(500); });
    while (runs == 0)
        std::this_thread::yield();
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        cancel_delayed_work_sync(&work);
        cancelled = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cancelled) << "cancel returned while the item was running";
    // The item now goes on to its requeue with the cancel still waiting; the pending count of 0
    // shows that nothing came of it.
    hold = false;
    worker.join();
    canceller.join();
    EXPECT_EQ(host::pending_work(), 0);
    // Time enough for ten more runs, had the item been queued again.
    host::advance_ms(5000);
    EXPECT_EQ(runs, 1);
}

class DevresRulesTest : public KernelTest {};

TEST_F(DevresRulesTest, ReleasesNewestFirstAndCountsAllocations)
{
    // Static because the action is a lambda without captures, passed as a plain function pointer.
    // It is cleared below in case the test is repeated in one process.
    static std::vector<int> order;
    static int ids[] = {1, 2, 3};
    order.clear();
    auto& pdev = host::add_platform_device(host::add_dt_node("plain"));
    // By reference, since the action keeps the address until the device goes; a copy would be gone
    // after its turn of the loop.
    for (int& id : ids) {
        EXPECT_EQ(devm_add_action_or_reset(&pdev.dev,
                                           [](void* p) { order.push_back(*static_cast<int*>(p)); },
                                           &id),
                  0);
    }
    EXPECT_EQ(host::devres_live(pdev.dev), 3);
    // Only the next allocation fails: the first devm_kmalloc() gives null and the second succeeds.
    host::fail_allocation(1);
    EXPECT_EQ(devm_kmalloc(&pdev.dev, 8, GFP_KERNEL), nullptr);
    EXPECT_NE(devm_kmalloc(&pdev.dev, 8, GFP_KERNEL), nullptr);
    // Runs the three actions in reverse and also frees the block allocated above, which the test
    // never frees itself; hence no live blocks at the end.
    host::remove_device(pdev.dev);
    EXPECT_THAT(order, ElementsAre(3, 2, 1));
    EXPECT_EQ(host::memory_stats().live_blocks, 0u);
}

}  // namespace
