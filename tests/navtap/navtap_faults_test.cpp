// Bus faults during a poll cycle: what is logged and what stays held.
#include <cerrno>

#include "navtap_fixture.hpp"
#include "nmea.hpp"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using NavtapFaultTest = NavtapTest;

TEST_F(NavtapFaultTest, FailedCountReadReadsNothingAndKeepsWhatIsHeld)
{
    bind();
    receiver.feed("$GPTXT,A\r\n");
    cycle();
    receiver.feed("$GPTXT,B\r\n");
    receiver.fail_register_reads(host::GnssReceiver::reg_count_high, 1, -EIO);
    take_accesses();
    host::klog_clear();

    cycle();
    EXPECT_THAT(take_accesses(), ElementsAre("register fd 2 -> -5"));
    EXPECT_THAT(driver_log(), ElementsAre("err: Unable to read available bytes - error -5\n"));
    EXPECT_EQ(receiver.ready(), 10u);
    EXPECT_THAT(read_all(), ElementsAre("$GPTXT,A"));

    // The next cycle comes 500 ms later, as always.
    cycle();
    EXPECT_THAT(take_accesses(), ElementsAreArray(cycle_accesses(10)));
    EXPECT_THAT(read_all(), ElementsAre("$GPTXT,B"));
}

struct PieceFaultCase {
    const char* name;
    int error;  // of the second piece of the cycle
    const char* message;
    const char* access;              // the failed piece as the receiver saw it
    std::size_t left_in_receiver;    // after the failed cycle
    std::vector<std::string> later;  // sentences the next cycle brings

    // Test names show the case by its name, not its bytes.
    friend void PrintTo(const PieceFaultCase& c, std::ostream* os) { *os << c.name; }
};

class NavtapPieceFaultTest : public NavtapTest,
                             public ::testing::WithParamInterface<PieceFaultCase> {};

TEST_P(NavtapPieceFaultTest, AbandonsTheCycleAndKeepsWhatWasHeldBefore)
{
    const PieceFaultCase& c = GetParam();
    bind();
    receiver.feed("$A\r\n");
    cycle();
    receiver.feed("$B\r\n$C\r\n");
    receiver.fail_plain_read(1, c.error);
    take_accesses();
    host::klog_clear();

    cycle();
    EXPECT_THAT(take_accesses(), ElementsAre("register fd 2", "plain ff 4", c.access));
    EXPECT_THAT(driver_log(), ElementsAre(c.message));
    EXPECT_EQ(receiver.ready(), c.left_in_receiver);
    // The first piece of the cycle, "$B\r\n", went with it.
    EXPECT_THAT(read_all(), ElementsAre("$A"));

    cycle();
    EXPECT_THAT(read_all(), ElementsAreArray(c.later));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NavtapPieceFaultTest,
    ::testing::Values(
        // The receiver sent the piece and it was lost on the way.
        PieceFaultCase{
            "error", -EIO, "err: Unable to read data - error -5\n", "plain ff 4 -> -5", 0, {}},
        // Nothing was transferred: the receiver still has the bytes.
        PieceFaultCase{"empty", 0, "err: Only read 0/4 bytes\n", "plain ff 4 -> 0", 4, {"$C"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavtapFaultTest, EmptyPieceNeverHandsOutStaleBytes)
{
    bind();
    // Leaves "A\r\nZ" in the buffer at 4 to 7, behind what is held.
    receiver.feed("$AAAA\r\nZ");
    cycle();
    EXPECT_THAT(read_all(), ElementsAre("$AAAA"));

    // The cycle's second piece, the bytes for 4 to 7, never comes.
    receiver.feed("$BBBBBBBBB");
    receiver.fail_plain_read(1, 0);
    cycle();
    EXPECT_EQ(read_message(), std::nullopt);

    // The rest of that sentence comes without its start and is no sentence.
    receiver.feed("\r\n$C\r\n");
    cycle();
    EXPECT_THAT(read_all(), ElementsAre("$C"));
    EXPECT_EQ(receiver.sent(), "$AAAA\r\nZ$BBBBBBBBB\r\n$C\r\n");
}

}  // namespace
