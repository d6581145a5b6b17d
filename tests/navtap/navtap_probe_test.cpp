// Binding: module information, probe, its failures and remove.
#include <cerrno>

#include "navtap_fixture.hpp"
#include "nmea.hpp"

extern "C" {
#include <linux/i2c.h>
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

using NavtapProbeTest = NavtapTest;

TEST_F(NavtapProbeTest, ModuleCarriesLicenceDescriptionAndAliases)
{
    // A compatible string gives two aliases: the bare one for a node that ends with it, and one
    // with "C*" for a node that lists further compatible strings after it. The "i2c:" alias comes
    // from the driver's table of client names.
    const host::ModuleInfo info = host::module_info("navtap");
    EXPECT_EQ(info.tag("license"), "GPL");
    EXPECT_EQ(info.tag("description"), "UBlox M8 Control Driver");
    EXPECT_THAT(info.aliases,
                UnorderedElementsAre("of:N*T*Cublox,m8", "of:N*T*Cublox,m8C*", "i2c:navtap"));
}

TEST_F(NavtapProbeTest, BindsByNameWithTwoReadOnlyFilesAndOneMessage)
{
    bind();
    EXPECT_THAT(host::sysfs_files(dev()), UnorderedElementsAre("dump_message", "post_result"));
    EXPECT_EQ(host::sysfs_mode(dev(), "dump_message"), 0444);
    EXPECT_EQ(host::sysfs_mode(dev(), "post_result"), 0444);
    EXPECT_THAT(driver_log(), ElementsAre("info: navtap controller created\n"));
    // driver_log() drops the prefix that the kernel adds for a device. The whole line shows it:
    // the driver's name, then bus 0 and address 0x42.
    EXPECT_EQ(host::klog().front().line(), "navtap 0-0042: navtap controller created\n");
}

TEST_F(NavtapProbeTest, BindsByCompatibleString)
{
    // The client is called "m8", which is not the driver's "navtap" name, so the match has to come
    // from the node's compatible string.
    host::DtNode& node = host::add_dt_node("gnss", "ublox,m8");
    client = &host::add_i2c_client(*bus, "m8", address, &node);
    ASSERT_EQ(host::load_module("navtap"), 0);
    EXPECT_EQ(host::bound_driver(dev()), "navtap");
    EXPECT_THAT(host::sysfs_files(dev()), UnorderedElementsAre("dump_message", "post_result"));
}

TEST_F(NavtapProbeTest, ProbeReadsOneStreamByteAndFirstCycleFollows500msLater)
{
    // The probe's read takes the first byte of what is ready.
    receiver.feed("X$GPTXT,01\r\n");
    // Twelve bytes are ready here. The probe's test read takes the "X", which leaves the 11 bytes
    // of "$GPTXT,01\r\n" for the first cycle. Had the stream begun with "$", the probe would have
    // taken that and the sentence could not be found.
    bind();
    EXPECT_THAT(take_accesses(), ElementsAre("register ff 1"));
    EXPECT_EQ(receiver.sent(), "X");

    // Checking at 499 ms and again 1 ms later pins the delay at exactly 500 ms: a shorter one
    // fails the first check, a longer one the second.
    host::advance_ms(499);
    EXPECT_THAT(take_accesses(), IsEmpty());
    host::advance_ms(1);
    EXPECT_THAT(take_accesses(), cycle_accesses(11));
    EXPECT_THAT(read_all(), ElementsAre("$GPTXT,01"));

    // Then every 500 ms, each cycle asking for the count again.
    for (int i = 0; i < 3; ++i) {
        host::advance_ms(499);
        EXPECT_THAT(take_accesses(), IsEmpty());
        host::advance_ms(1);
        // Nothing more was fed, so the count is 0 and the cycle ends without touching the stream
        // register.
        EXPECT_THAT(take_accesses(), ElementsAre("register fd 2"));
    }
}

// An adapter's functionality and what the probe makes of it. A probe_result of 0 means that the
// driver binds, anything else is the error that binding by hand must return.
struct FunctionalityCase {
    const char* name;
    std::uint32_t functionality;
    int probe_result;

    // Test names show the case by its name, not its bytes.
    friend void PrintTo(const FunctionalityCase& c, std::ostream* os) { *os << c.name; }
};

class NavtapFunctionalityTest : public NavtapTest,
                                public ::testing::WithParamInterface<FunctionalityCase> {};

TEST_P(NavtapFunctionalityTest, NeedsSmbusByteDataAndNothingElse)
{
    const FunctionalityCase& c = GetParam();
    add_client(c.functionality);
    if (c.probe_result == 0) {
        EXPECT_EQ(host::bound_driver(dev()), "navtap");
        return;
    }
    EXPECT_EQ(host::bound_driver(dev()), "");
    // An empty driver name does not tell why the probe refused, so the device is bound by hand to
    // get the error itself.
    EXPECT_EQ(host::bind_device(dev(), "navtap"), c.probe_result);
    EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
    EXPECT_THAT(driver_log(), IsEmpty());
    // Polling started before the refusal would show up here, either as accesses or as work still
    // pending.
    cycle(4);
    EXPECT_THAT(receiver.access_texts(), IsEmpty());
    EXPECT_EQ(host::pending_work(), 0);
}

// Taking away the read half or the write half alone is enough for a refusal, while the two halves
// with nothing else are enough to bind.
INSTANTIATE_TEST_SUITE_P(
    Adapters, NavtapFunctionalityTest,
    ::testing::Values(
        FunctionalityCase{"no_read_byte_data",
                          host::i2c_full_functionality & ~I2C_FUNC_SMBUS_READ_BYTE_DATA, -ENODEV},
        FunctionalityCase{"no_write_byte_data",
                          host::i2c_full_functionality & ~I2C_FUNC_SMBUS_WRITE_BYTE_DATA, -ENODEV},
        FunctionalityCase{"nothing", 0, -ENODEV},
        FunctionalityCase{"byte_data_only", I2C_FUNC_SMBUS_BYTE_DATA, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One way for the probe to fail. Each case arms either an allocation, counted from 1, or an error
// from creating the file group, and leaves the other at 0.
struct ProbeFailureCase {
    const char* name;
    std::size_t failing_allocation;  // 0: none
    int group_error;                 // 0: none
    int probe_result;

    // Test names show the case by its name, not its bytes.
    friend void PrintTo(const ProbeFailureCase& c, std::ostream* os) { *os << c.name; }
};

class NavtapProbeFailureTest : public NavtapTest,
                               public ::testing::WithParamInterface<ProbeFailureCase> {};

TEST_P(NavtapProbeFailureTest, LeavesNothingBoundLoggedOrPolling)
{
    const ProbeFailureCase& c = GetParam();
    // A first bind that works loads the module and sets up the device. After the unbinding, the
    // log and the accesses are emptied, so that the checks below see the failing probe alone.
    bind();
    ASSERT_EQ(host::unbind_device(dev()), 0);
    host::klog_clear();
    take_accesses();

    if (c.failing_allocation)
        host::fail_allocation(c.failing_allocation);
    if (c.group_error)
        host::fail_group_creation(c.group_error);
    EXPECT_EQ(host::bind_device(dev(), "navtap"), c.probe_result);
    EXPECT_EQ(host::bound_driver(dev()), "");
    EXPECT_THAT(driver_log(), IsEmpty());
    EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
    // Memory tied to the device has to go with the failed probe, although no remove follows it.
    EXPECT_EQ(host::devres_live(dev()), 0);
    cycle(4);
    EXPECT_THAT(receiver.access_texts(), IsEmpty());
    EXPECT_EQ(host::pending_work(), 0);
}

// The first allocation is the record and the second the buffer. Errors from group creation come
// back unchanged, as -EIO and -EEXIST show.
INSTANTIATE_TEST_SUITE_P(Failures, NavtapProbeFailureTest,
                         ::testing::Values(ProbeFailureCase{"record", 1, 0, -ENOMEM},
                                           ProbeFailureCase{"buffer", 2, 0, -ENOMEM},
                                           ProbeFailureCase{"group", 0, -EIO, -EIO},
                                           ProbeFailureCase{"group_name_taken", 0, -EEXIST,
                                                            -EEXIST}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavtapProbeTest, SilentReceiverAtProbeIsReportedAndPolledAllTheSame)
{
    // Just one read of the stream register fails, the one made by the probe. It takes no byte, so
    // the sentence keeps its "$" and the first cycle can deliver it whole.
    receiver.fail_register_reads(host::GnssReceiver::reg_stream, 1, -ENXIO);
    receiver.feed("$GPTXT,02\r\n");
    bind();
    EXPECT_THAT(driver_log(), ElementsAre("info: navtap controller created\n",
                                          "err: Unable to communicate with device\n"));
    cycle();
    EXPECT_THAT(read_all(), ElementsAre("$GPTXT,02"));
}

TEST_F(NavtapProbeTest, AbsentReceiverLeavesDriverBoundAndLoggingEachCycle)
{
    // Nothing answers one address further on, so the probe's read and each count read fail with
    // -6, which is -ENXIO. A failed cycle still leads to the next: three cycles give three count
    // errors.
    client = &host::add_i2c_client(*bus, "navtap", address + 1);
    ASSERT_EQ(host::load_module("navtap"), 0);
    EXPECT_EQ(host::bound_driver(dev()), "navtap");
    cycle(3);
    const std::string count_error = "err: Unable to read available bytes - error -6\n";
    EXPECT_THAT(driver_log(), ElementsAre("info: navtap controller created\n",
                                          "err: Unable to communicate with device\n", count_error,
                                          count_error, count_error));
    EXPECT_EQ(read_message(), std::nullopt);
    EXPECT_EQ(host::sysfs_read(dev(), "post_result").data, "failed\n");
}

TEST_F(NavtapProbeTest, UnbindStopsPollingAndRebindStartsFromEmptyBuffer)
{
    bind();
    receiver.feed("$GPTXT,03\r\n");
    // This cycle puts the sentence into the buffer, and it is left unread on purpose for the check
    // after the rebind.
    cycle();
    ASSERT_EQ(host::unbind_device(dev()), 0);
    EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
    EXPECT_EQ(host::pending_work(), 0);
    take_accesses();
    // The log is measured after the unbinding, so that any line added by a cycle that still runs
    // shows as growth.
    const auto log_size = host::klog().size();
    cycle(4);
    EXPECT_THAT(take_accesses(), IsEmpty());
    EXPECT_EQ(host::klog().size(), log_size);

    // The sentence went with the old buffer.
    ASSERT_EQ(host::bind_device(dev(), "navtap"), 0);
    EXPECT_EQ(read_message(), std::nullopt);
    receiver.feed("$GPTXT,04\r\n");
    cycle();
    EXPECT_THAT(read_all(), ElementsAre("$GPTXT,04"));
}

TEST_F(NavtapProbeTest, PostResultAlwaysReadsFailed)
{
    bind();
    EXPECT_EQ(host::sysfs_read(dev(), "post_result").data, "failed\n");
    receiver.feed(nmea_sentence("GPTXT,01,01,02,ANTSTATUS=OK"));
    cycle();
    EXPECT_EQ(host::sysfs_read(dev(), "post_result").data, "failed\n");
    EXPECT_EQ(read_all().size(), 1u);
    // The count read fails in this cycle, yet the file's text and its length of 7, six letters and
    // a newline, stay as they were.
    receiver.fail_register_reads(host::GnssReceiver::reg_count_high, 1, -EIO);
    cycle();
    const host::ReadResult r = host::sysfs_read(dev(), "post_result");
    EXPECT_EQ(r.ret, 7);
    EXPECT_EQ(r.data, "failed\n");
}

}  // namespace
