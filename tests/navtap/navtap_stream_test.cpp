// The stream: what a cycle reads, how sentences are cut out of the buffer
// and what a read of dump_message returns.
#include <fcntl.h>
#include <poll.h>

#include "navtap_fixture.hpp"
#include "nmea.hpp"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using namespace std::string_literals;

using NavtapStreamTest = NavtapTest;

struct FramingCase {
    const char* name;
    std::string stream;
    std::vector<std::string> texts;  // returned, in order, before EAGAIN

    // Test names show the case by its name, not its bytes.
    friend void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }
};

class NavtapFramingTest : public NavtapTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(NavtapFramingTest, ReadsReturnEachSentenceOnceThenFailWithEagain)
{
    const FramingCase& c = GetParam();
    bind();
    receiver.feed(c.stream);
    cycle();
    EXPECT_EQ(receiver.ready(), 0u);
    EXPECT_THAT(read_all(), ElementsAreArray(c.texts));
    EXPECT_EQ(read_message(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, NavtapFramingTest,
    ::testing::Values(FramingCase{"three_sentences",
                                  nmea_sentence("GPGSA,A,3,10,07") + nmea_sentence("GPGSV,1,1,02") +
                                      nmea_sentence("GPVTG,31.66,T"),
                                  {sentence_text(nmea_sentence("GPGSA,A,3,10,07")),
                                   sentence_text(nmea_sentence("GPGSV,1,1,02")),
                                   sentence_text(nmea_sentence("GPVTG,31.66,T"))}},
                      FramingCase{"line_feed_later_than_carriage_return", "$A\rB\n", {"$A"}},
                      FramingCase{"bytes_before_first_dollar", "*1F\r\n,M,,$GPTXT\r\n", {"$GPTXT"}},
                      FramingCase{"dollar_inside_text", "$A$B\r\n", {"$A$B"}},
                      FramingCase{"nul_inside_text", "$A\0B\r\n"s, {"$A\0B"s}},
                      FramingCase{"nul_ahead_of_dollar", "\0$A\r\n"s, {"$A"}},
                      FramingCase{"nul_around_every_mark", "\0$\0A\0\r\0\n\0$B\r\n"s,
                                  {"$\0A\0"s, "$B"}},
                      FramingCase{"any_bytes", "\x01$\xff\xfe\r\x00\n"s, {"$\xff\xfe"s}},
                      FramingCase{"line_ending_stays_for_next_read", "$A\r$B\r\n", {"$A", "$B"}},
                      FramingCase{"no_dollar", "GPGGA,1*00\r\n", {}},
                      FramingCase{"line_feed_only_before_carriage_return", "$A\nB\r", {}},
                      FramingCase{"carriage_return_without_line_feed", "$A\r", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavtapStreamTest, ReadBeforeFirstCycleFailsWithEagain)
{
    receiver.feed("X" + nmea_sentence("GPTXT,01"));
    bind();
    EXPECT_EQ(read_message(), std::nullopt);
    cycle();
    EXPECT_THAT(read_all(), ElementsAre(sentence_text(nmea_sentence("GPTXT,01"))));
}

TEST_F(NavtapStreamTest, LaterReadsOnOneOpenFileReturnTheRestThenEndOfFile)
{
    bind();
    receiver.feed("$GPRMC,1\r\n$GPVTG,2\r\n$GPGGA,3\r\n");
    cycle();

    host::SysfsFile file(dev(), "dump_message", O_RDONLY);
    EXPECT_EQ(file.read(4).data, "$GPR");
    EXPECT_EQ(file.read(100).data, "MC,1");
    EXPECT_EQ(file.read(100).ret, 0);
    EXPECT_EQ(file.read(100).ret, 0);
    // Back at 0 the same file takes the next sentence.
    file.seek(0);
    EXPECT_EQ(file.read(100).data, "$GPVTG,2");
    EXPECT_THAT(read_all(), ElementsAre("$GPGGA,3"));
}

class NavtapPiecesTest : public NavtapTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(NavtapPiecesTest, CountIsReadInPiecesOfFourIntoConsecutivePlaces)
{
    const std::size_t count = GetParam();
    // Every byte of the text differs from its neighbours, so that a piece
    // in the wrong place shows.
    std::string text = "$";
    for (std::size_t i = 1; i + 2 < count; ++i)
        text += static_cast<char>('A' + i % 26);
    bind();
    take_accesses();
    receiver.feed(text + "\r\n");
    cycle();
    EXPECT_THAT(take_accesses(), ElementsAreArray(cycle_accesses(count)));
    EXPECT_EQ(receiver.ready(), 0u);
    EXPECT_THAT(read_all(), ElementsAre(text));
}

// 10 reads as 4, 4 and 2; 0x100 and 0x123 show that the count's high
// byte is the one at 0xfd.
INSTANTIATE_TEST_SUITE_P(Counts, NavtapPiecesTest,
                         ::testing::Values(3u, 4u, 5u, 10u, 12u, 0x100u, 0x123u));

TEST_F(NavtapStreamTest, NothingReadyMeansOnlyTheCountIsRead)
{
    bind();
    take_accesses();
    cycle(2);
    EXPECT_THAT(take_accesses(), ElementsAre("register fd 2", "register fd 2"));
    EXPECT_EQ(read_message(), std::nullopt);
}

TEST_F(NavtapStreamTest, ReadIsLimitedToTheFreeSpace)
{
    bind();
    // 2000 bytes of a sentence still arriving.
    receiver.feed("$" + std::string(1999, 'x'));
    cycle();
    receiver.feed(std::string(3000, 'y'));
    take_accesses();
    cycle();
    // 4095 - 2000 = 2095 bytes: 523 pieces of 4 and one of 3.
    EXPECT_THAT(take_accesses(), ElementsAreArray(cycle_accesses(2095)));
    EXPECT_EQ(receiver.ready(), 905u);
}

TEST_F(NavtapStreamTest, FullBufferWithSentenceIsNotReadFurtherButSignalled)
{
    bind();
    const std::string first = "$" + std::string(10, 'A');
    receiver.feed(first + "\r\n" + std::string(4082, 'B') + "$C\r\n");
    cycle();
    EXPECT_EQ(receiver.ready(), 4u);
    take_accesses();

    host::SysfsFile watcher(dev(), "dump_message", O_RDONLY);
    cycle();
    EXPECT_THAT(take_accesses(), IsEmpty());
    EXPECT_TRUE(watcher.poll(0) & POLLPRI);

    EXPECT_EQ(read_message(), first);
    cycle();
    EXPECT_THAT(take_accesses(), ElementsAreArray(cycle_accesses(4)));
    EXPECT_THAT(read_all(), ElementsAre("$C"));
}

class NavtapFullWithoutSentenceTest : public NavtapTest,
                                      public ::testing::WithParamInterface<bool> {};

TEST_P(NavtapFullWithoutSentenceTest, IsDroppedWholeAndTheStreamGoesOn)
{
    const bool read_first = GetParam();
    bind();
    // A sentence that fills the buffer can never end in it, and goes with
    // what lies before it.
    receiver.feed("tail\r\n$" + std::string(4088, 'x'));
    cycle();
    EXPECT_EQ(receiver.ready(), 0u);
    if (read_first) {
        EXPECT_EQ(read_message(), std::nullopt);
    }

    receiver.feed("yy\r\n$GPTXT,ok\r\n");
    take_accesses();
    host::SysfsFile watcher(dev(), "dump_message", O_RDONLY);
    cycle();
    EXPECT_THAT(take_accesses(), ElementsAreArray(cycle_accesses(15)));
    EXPECT_TRUE(watcher.poll(0) & POLLPRI);
    EXPECT_THAT(read_all(), ElementsAre("$GPTXT,ok"));
}

INSTANTIATE_TEST_SUITE_P(ReadFirstOrNot, NavtapFullWithoutSentenceTest, ::testing::Bool());

struct SplitCase {
    const char* name;
    std::vector<std::string> parts;  // one per cycle
    std::string text;                // returned once the last part is in

    // Test names show the case by its name, not its bytes.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class NavtapSplitTest : public NavtapTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(NavtapSplitTest, SentenceAcrossCyclesSurvivesEagainReadsBetween)
{
    const SplitCase& c = GetParam();
    bind();
    for (std::size_t i = 0; i + 1 < c.parts.size(); ++i) {
        receiver.feed(c.parts[i]);
        cycle();
        EXPECT_EQ(read_message(), std::nullopt) << "after part " << i;
    }
    receiver.feed(c.parts.back());
    cycle();
    EXPECT_THAT(read_all(), ElementsAre(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Splits, NavtapSplitTest,
    ::testing::Values(
        SplitCase{"in_the_text",
                  {"$GPGGA,0927", "50.000,5321.6802,N*00\r\n"},
                  "$GPGGA,092750.000,5321.6802,N*00"},
        SplitCase{"tail_of_lost_sentence_first", {",W,1*7F\r\n$GPRM", "C,1\r\n"}, "$GPRMC,1"},
        SplitCase{"between_carriage_return_and_line_feed", {"$GPVTG,2\r", "\n"}, "$GPVTG,2"},
        SplitCase{"over_three_cycles", {"junk$G", "PTXT\rx", "\n"}, "$GPTXT"},
        // The marks at the very end of what is held: a "$" that a cycle
        // ends with, and a "\n" in the last of the 4095 places.
        SplitCase{"dollar_last_of_a_cycle", {",W,1*7F\r\n$", "GPRMC,1\r\n"}, "$GPRMC,1"},
        SplitCase{"line_feed_last_of_a_full_buffer",
                  {"$" + std::string(2047, 'x'), std::string(2045, 'y') + "\r\n"},
                  "$" + std::string(2047, 'x') + std::string(2045, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavtapStreamTest, OneSecondBurstsOfNmeaAreReadBackExactlyInOrder)
{
    bind();
    std::vector<std::string> expected;
    std::string stream;
    for (int second = 0; second < 4; ++second) {
        for (const auto& sentence : one_second_burst(second)) {
            stream += sentence;
            expected.push_back(sentence_text(sentence));
        }
    }
    take_accesses();

    // 97 bytes per cycle: sentences end up cut at every place, across
    // cycles, and the reader reads until EAGAIN after each cycle.
    std::vector<std::string> got;
    for (std::size_t pos = 0; pos < stream.size(); pos += 97) {
        receiver.feed(std::string_view(stream).substr(pos, 97));
        cycle();
        for (auto& text : read_all())
            got.push_back(std::move(text));
    }
    EXPECT_THAT(got, ElementsAreArray(expected));
    for (const auto& text : got)
        EXPECT_TRUE(checksum_matches(text)) << text;

    // Only count reads and plain stream reads of at most 4 bytes reached it.
    for (const auto& access : receiver.accesses()) {
        const bool count = access.kind == host::GnssReceiver::Access::Kind::register_read &&
                           access.reg == 0xfd && access.len == 2;
        const bool piece = access.kind == host::GnssReceiver::Access::Kind::plain_read &&
                           access.reg == 0xff && access.len >= 1 && access.len <= 4;
        EXPECT_TRUE(count || piece) << access.text();
    }
    EXPECT_EQ(receiver.sent(), stream);
}

TEST_F(NavtapStreamTest, WholeBurstsAtOnceAreReadBackAfterEachCycle)
{
    bind();
    std::vector<std::string> expected;
    std::vector<std::string> got;
    for (int second = 0; second < 3; ++second) {
        for (const auto& sentence : one_second_burst(second)) {
            receiver.feed(sentence);
            expected.push_back(sentence_text(sentence));
        }
        // One cycle takes the whole second, the next finds nothing new.
        cycle();
        EXPECT_EQ(receiver.ready(), 0u);
        cycle();
        for (auto& text : read_all())
            got.push_back(std::move(text));
    }
    EXPECT_THAT(got, ElementsAreArray(expected));
}

}  // namespace
