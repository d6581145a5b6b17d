// dump_message read at every offset, in pieces and across an unbind: a
// read from offset 0 takes a sentence, one elsewhere only ever returns the
// rest of its own open file's text, or end of file, at once.
#include <fcntl.h>
#include <poll.h>

#include <future>
#include <memory>

#include "navtap_fixture.hpp"
#include "nmea.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using NavtapOffsetsTest = NavtapTest;

const std::string rmc = nmea_sentence("GPRMC,092750.000,A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A");
const std::string vtg = nmea_sentence("GPVTG,31.66,T,,M,0.02,N,0.04,K,A");

// Offsets other than 0 on a fresh open: whether a sentence is held or
// not, each read ends the file and takes nothing from the buffer.
TEST_F(NavtapOffsetsTest, ReadAtAnotherOffsetOnAFreshOpenEndsTheFileAndTakesNothing)
{
    const long text_len = static_cast<long>(sentence_text(rmc).size());
    const long offsets[] = {1, text_len - 1, text_len, 4095, 4096, 1L << 40};
    bind();
    for (const bool held : {false, true}) {
        if (held) {
            receiver.feed(rmc);
            cycle();
        }
        for (const long off : offsets) {
            SCOPED_TRACE(::testing::Message() << "held " << held << ", offset " << off);
            host::SysfsFile pread_file(dev(), "dump_message", O_RDONLY);
            const auto r = pread_file.pread(off, 100);
            EXPECT_EQ(r.ret, 0);
            EXPECT_EQ(pread_file.position(), 0);
            host::SysfsFile seek_file(dev(), "dump_message", O_RDONLY);
            seek_file.seek(off);
            EXPECT_EQ(seek_file.read(100).ret, 0);
            EXPECT_EQ(seek_file.read(100).ret, 0);
        }
        if (held) {
            EXPECT_THAT(read_all(), ElementsAre(sentence_text(rmc)));
        }
    }
}

// One byte at a time, as dd bs=1 reads: the whole text, then end of file,
// while another open takes the next sentence in between.
TEST_F(NavtapOffsetsTest, TextReadInPiecesIsThatOpensOwnWhileOthersTakeSentences)
{
    bind();
    receiver.feed(rmc + vtg);
    cycle();
    host::SysfsFile bytewise(dev(), "dump_message", O_RDONLY);
    std::string got;
    for (;;) {
        const auto r = bytewise.read(1);
        ASSERT_GE(r.ret, 0);
        if (r.ret == 0)
            break;
        got += r.data;
        if (got.size() == 3) {
            EXPECT_EQ(read_message(), sentence_text(vtg));
        }
    }
    EXPECT_EQ(got, sentence_text(rmc));
    EXPECT_EQ(bytewise.read(1).ret, 0);
    EXPECT_EQ(read_message(), std::nullopt);
}

// Seeks and preads within the rest return the text at that place; past the
// end of the text, or once it has been read to its end, the file ends.
TEST_F(NavtapOffsetsTest, SeekWithinTheRestReadsThereAndTheEndOfTheTextEndsIt)
{
    const std::string text = sentence_text(rmc);
    bind();
    receiver.feed(rmc + rmc);
    cycle();
    host::SysfsFile file(dev(), "dump_message", O_RDONLY);
    EXPECT_EQ(file.read(4).data, text.substr(0, 4));
    EXPECT_EQ(file.pread(20, 5).data, text.substr(20, 5));
    EXPECT_EQ(file.pread(static_cast<long>(text.size()), 5).ret, 0);
    file.seek(10);
    EXPECT_EQ(file.read(4096).data, text.substr(10));
    EXPECT_EQ(file.pread(1, 5).ret, 0);
    // Back at 0 the file takes the second sentence whole.
    EXPECT_EQ(file.pread(0, 4096).data, text);
    EXPECT_EQ(file.read(4096).ret, 0);
}

// Back at offset 0 the open file is done with the rest it had: a shorter
// text taken whole ends the file where it ends, with nothing of the old.
TEST_F(NavtapOffsetsTest, AReadAtZeroLetsTheOldRestGoThoughTheNewTextIsShorter)
{
    const std::string longer = sentence_text(rmc);
    const std::string shorter = sentence_text(vtg);
    ASSERT_LT(shorter.size(), longer.size());
    bind();
    receiver.feed(rmc + vtg);
    cycle();
    host::SysfsFile file(dev(), "dump_message", O_RDONLY);
    EXPECT_EQ(file.read(4).data, longer.substr(0, 4));
    file.seek(0);
    EXPECT_EQ(file.read(4096).data, shorter);
    EXPECT_EQ(file.read(4096).ret, 0);
}

// Rests are kept for four open files at a time: an open that needs one
// when all are taken costs the one that has waited longest its rest, even
// where a slot freed on the way was taken again by a later open.
struct Eviction {
    const char* what;
    int opens;         // each reads 2 bytes of a text of its own
    int finish_first;  // the first so many read their texts to the end before the fifth open
    int evicted;       // the open whose rest goes
};

const Eviction evictions[] = {
    {"a fifth open", 5, 0, 0},
    // The first rest ends and its slot goes to the fifth open; the sixth
    // costs the second its rest, not the fifth.
    {"a sixth open after the first slot was taken again", 6, 1, 1},
};

TEST_F(NavtapOffsetsTest, TheLongestWaitingRestGoesWhenAnOpenNeedsOneAndAllAreTaken)
{
    bind();
    for (const Eviction& e : evictions) {
        SCOPED_TRACE(e.what);
        std::vector<std::string> texts;
        for (int i = 0; i < e.opens; ++i) {
            const std::string s = nmea_sentence("GPTXT,0" + std::to_string(i));
            texts.push_back(sentence_text(s));
            receiver.feed(s);
        }
        cycle();
        std::vector<std::unique_ptr<host::SysfsFile>> files;
        for (int i = 0; i < e.opens; ++i) {
            if (i == 4) {
                for (int done = 0; done < e.finish_first; ++done) {
                    EXPECT_EQ(files[done]->read(100).data, texts[done].substr(2)) << done;
                }
            }
            files.push_back(std::make_unique<host::SysfsFile>(dev(), "dump_message", O_RDONLY));
            EXPECT_EQ(files.back()->read(2).data, texts[i].substr(0, 2));
        }
        for (int i = e.finish_first; i < e.opens; ++i) {
            const auto r = files[i]->read(100);
            if (i == e.evicted)
                EXPECT_EQ(r.ret, 0) << i;
            else
                EXPECT_EQ(r.data, texts[i].substr(2)) << i;
        }
    }
}

// A closed file whose rest is kept stays referenced, so no new open can be
// taken for it; unbinding lets it go.
TEST_F(NavtapOffsetsTest, ClosedOpenWithARestIsHeldUntilUnbindAndNoNewOpenGetsIt)
{
    bind();
    receiver.feed(rmc);
    cycle();
    {
        host::SysfsFile file(dev(), "dump_message", O_RDONLY);
        EXPECT_EQ(file.read(1).data, "$");
    }
    EXPECT_EQ(host::open_files_live(), 1);
    for (int i = 0; i < 3; ++i) {
        host::SysfsFile fresh(dev(), "dump_message", O_RDONLY);
        EXPECT_EQ(fresh.pread(1, 100).ret, 0);
    }
    ASSERT_EQ(host::unbind_device(dev()), 0);
    EXPECT_EQ(host::open_files_live(), 0);
}

// Unbinding and unloading wake every task asleep in poll on dump_message
// with POLLERR and POLLPRI, and its next read fails at once.
TEST_F(NavtapOffsetsTest, PollersWakeWhenTheDeviceGoesAndTheirReadsFail)
{
    bind();
    for (const bool unload : {false, true}) {
        SCOPED_TRACE(unload ? "module unload" : "unbind");
        host::SysfsFile a(dev(), "dump_message", O_RDONLY);
        host::SysfsFile b(dev(), "dump_message", O_RDONLY);
        EXPECT_EQ(a.read().ret, -EAGAIN);
        auto wait_a = std::async(std::launch::async, [&a] { return a.poll(guard_ms); });
        auto wait_b = std::async(std::launch::async, [&b] { return b.poll(guard_ms); });
        ASSERT_TRUE(host::wait_for_sleepers(host::SleepSite::sysfs_poll, 2, guard));
        if (unload)
            host::unload_module("navtap");
        else
            ASSERT_EQ(host::unbind_device(dev()), 0);
        for (auto* w : {&wait_a, &wait_b}) {
            ASSERT_EQ(w->wait_for(wake_guard), std::future_status::ready);
            EXPECT_EQ(w->get() & (POLLERR | POLLPRI), POLLERR | POLLPRI);
        }
        a.seek(0);
        EXPECT_EQ(a.read().ret, -ENODEV);
        EXPECT_EQ(b.pread(1, 10).ret, -ENODEV);
        EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
        if (!unload) {
            ASSERT_EQ(host::bind_device(dev(), "navtap"), 0);
        }
    }
}

}  // namespace
