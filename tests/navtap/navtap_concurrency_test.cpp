// Readers, poll waiters and remove against a running poll cycle, on real
// threads.
#include <fcntl.h>
#include <poll.h>

#include <future>

#include "navtap_fixture.hpp"
#include "nmea.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

using NavtapConcurrencyTest = NavtapTest;

// The body alone is 66 characters, so the sentence takes at least 17 pieces of 4 bytes, and holds
// at reads 2, 3 and 5 all fall inside it.
const std::string gga =
    nmea_sentence("GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,");

TEST_F(NavtapConcurrencyTest, PollIsWokenByEachCycleWhileASentenceIsHeld)
{
    bind();
    receiver.feed(gga);
    cycle();
    for (int i = 0; i < 3; ++i) {
        host::SysfsFile file(dev(), "dump_message", O_RDONLY);
        auto waiter = std::async(std::launch::async, [&file] { return file.poll(guard_ms); });
        // The cycle must start only once the waiter sleeps, or poll could find the signal already
        // there and no wake-up would be tested.
        EXPECT_TRUE(host::wait_for_sleepers(host::SleepSite::sysfs_poll, 1, guard));
        // No new bytes come in: the sentence still held is enough for a signal.
        cycle();
        EXPECT_TRUE(waiter.get() & POLLPRI) << "cycle " << i;
    }

    // Once the sentence is taken, cycles have nothing to signal.
    EXPECT_EQ(read_message(), sentence_text(gga));
    // Opened after the read, so that signals from the cycles above do not count.
    host::SysfsFile file(dev(), "dump_message", O_RDONLY);
    cycle(3);
    EXPECT_FALSE(file.poll(0) & POLLPRI);
}

TEST_F(NavtapConcurrencyTest, PollWaiterGetsSentencesAfterALongStreamWithoutDollar)
{
    bind();
    const std::string txt = nmea_sentence("GPTXT,01,01,02,ANTSTATUS=OK");
    receiver.feed(std::string(5000, 'x') + txt);
    host::SysfsFile file(dev(), "dump_message", O_RDONLY);
    // A second open, so that checking for a signal after the first cycle leaves the waiter's own
    // file alone.
    host::SysfsFile first_cycle_watch(dev(), "dump_message", O_RDONLY);
    auto waiter = std::async(std::launch::async, [&file] {
        const short revents = file.poll(guard_ms);
        // Woken: read as a poll user does, from the start of the file.
        file.seek(0);
        return std::make_pair(revents, file.read().data);
    });
    EXPECT_TRUE(host::wait_for_sleepers(host::SleepSite::sysfs_poll, 1, guard));

    cycle();  // 4095 bytes of no sentence
    EXPECT_FALSE(first_cycle_watch.poll(0) & POLLPRI);
    // Of the 5000 bytes without a dollar 905 are left, with the sentence right behind them.
    cycle();  // the full buffer goes; the rest and the sentence come in
    const auto [revents, text] = waiter.get();
    EXPECT_TRUE(revents & POLLPRI);
    EXPECT_EQ(text, sentence_text(txt));
}

TEST_F(NavtapConcurrencyTest, ReaderWaitsForTheRunningCycleAndGetsTheWholeSentence)
{
    bind();
    receiver.feed(gga);
    // Declared before held and so destroyed after it: if an ASSERT returns early, the cycle is
    // released first. The other way round, the future's destructor would wait for a reader that
    // itself waits for the held cycle.
    std::future<host::ReadResult> reader;
    // Counted from 0, read 5 is the sixth: 20 bytes of the sentence have been read when the reader
    // arrives.
    HeldCycle held(receiver, 5);
    ASSERT_TRUE(held.held());

    reader =
        std::async(std::launch::async, [this] { return host::sysfs_read(dev(), "dump_message"); });
    EXPECT_TRUE(host::wait_for_sleepers(host::SleepSite::mutex, 1, guard));
    held.release();

    const host::ReadResult r = reader.get();
    EXPECT_EQ(r.ret, static_cast<long>(gga.size() - 2));
    EXPECT_EQ(r.data, sentence_text(gga));
}

TEST_F(NavtapConcurrencyTest, PostResultDoesNotWaitForTheRunningCycle)
{
    bind();
    receiver.feed(gga);
    std::future<host::ReadResult> reader;
    HeldCycle held(receiver, 2);
    ASSERT_TRUE(held.held());

    reader =
        std::async(std::launch::async, [this] { return host::sysfs_read(dev(), "post_result"); });
    // The cycle stays held until the test ends, so a read that had to wait for it would time out
    // here.
    ASSERT_EQ(reader.wait_for(guard), std::future_status::ready);
    EXPECT_EQ(reader.get().data, "failed\n");
}

TEST_F(NavtapConcurrencyTest, RemoveWaitsForTheRunningCycleAndNothingFollows)
{
    bind();
    receiver.feed(gga);
    std::future<int> remover;
    HeldCycle held(receiver, 3);
    ASSERT_TRUE(held.held());

    remover = std::async(std::launch::async, [this] { return host::unbind_device(dev()); });
    // Unbind is now asleep cancelling the work, so the file list below is taken with the removal
    // under way.
    EXPECT_TRUE(host::wait_for_sleepers(host::SleepSite::work_cancel, 1, guard));
    // Remove waits for the cycle before it takes the files away.
    EXPECT_THAT(host::sysfs_files(dev()), UnorderedElementsAre("dump_message", "post_result"));
    held.release();
    EXPECT_EQ(remover.get(), 0);

    // The cycle ran to its end; then nothing more.
    EXPECT_EQ(receiver.ready(), 0u);
    EXPECT_EQ(host::bound_driver(dev()), "");
    EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
    // Only growth counts from here; lines logged up to the end of the unbind do not matter.
    const auto log_size = host::klog().size();
    receiver.clear_accesses();
    receiver.feed(gga);
    cycle(10);
    EXPECT_THAT(receiver.access_texts(), IsEmpty());
    EXPECT_EQ(host::klog().size(), log_size);
    EXPECT_EQ(host::pending_work(), 0);
}

}  // namespace
