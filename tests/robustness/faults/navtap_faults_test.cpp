// Faults injected into the GNSS driver, swept: every allocation of probe,
// the attribute group, each missing adapter function, the probe's one
// read, and each bus transfer of a poll cycle in turn. Each ends with the
// driver's result, nothing polling that should not, the buffer keeping
// only whole cycles, and nothing left behind at shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "figures.hpp"
#include "navtap_rig.hpp"
#include "stream_ledger.hpp"

extern "C" {
#include <linux/i2c.h>
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using namespace robustness;

const std::string sentence = "$GPGSA,A,3,04,05,,09,12*1D";

void expect_unbound_and_quiet(NavtapRig& rig)
{
    EXPECT_EQ(host::bound_driver(rig.dev()), "");
    EXPECT_THAT(host::sysfs_files(rig.dev()), IsEmpty());
    EXPECT_EQ(host::pending_work(), 0);
    EXPECT_EQ(host::devres_live(rig.dev()), 0);
    EXPECT_THAT(rig.log(), IsEmpty());
}

// A clean binding afterwards polls and hands out sentences.
void expect_works_after(NavtapRig& rig)
{
    if (host::bound_driver(rig.dev()).empty()) {
        ASSERT_EQ(host::bind_device(rig.dev(), "navtap"), 0);
    }
    rig.receiver.feed(sentence + "\r\n");
    NavtapRig::cycle();
    EXPECT_EQ(rig.read_message(), sentence);
}

std::size_t probe_allocations()
{
    host::Kernel kernel;
    NavtapRig rig;
    const std::size_t before = host::memory_stats().allocations;
    rig.load();
    EXPECT_EQ(host::bound_driver(rig.dev()), "navtap");
    return host::memory_stats().allocations - before;
}

TEST(NavtapFaults, EveryAllocationOfProbeFailsInTurn)
{
    const std::size_t allocations = probe_allocations();
    ASSERT_EQ(allocations, 3u);  // the record, the buffer and the rests of texts
    for (std::size_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        host::Kernel kernel;
        NavtapRig rig;
        host::fail_allocation(n);
        rig.load();
        host::fail_allocation(0);
        expect_unbound_and_quiet(rig);
        EXPECT_EQ(host::bind_device(rig.dev(), "navtap"), 0);
        expect_works_after(rig);
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "navtap", "allocation", static_cast<long long>(allocations));
}

TEST(NavtapFaults, GroupCreationFailsWithEachError)
{
    const int errors[] = {-ENOMEM, -EEXIST, -EIO};
    for (const int error : errors) {
        SCOPED_TRACE("group creation fails with " + std::to_string(error));
        host::Kernel kernel;
        NavtapRig rig;
        host::fail_group_creation(error);
        rig.load();
        expect_unbound_and_quiet(rig);
        host::klog_clear();
        EXPECT_EQ(host::unbind_device(rig.dev()), -ENODEV);
        host::fail_group_creation(error);
        EXPECT_EQ(host::bind_device(rig.dev(), "navtap"), error);
        expect_unbound_and_quiet(rig);
        expect_works_after(rig);
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "navtap", "group-creation", 2 * static_cast<long long>(std::size(errors)));
}

TEST(NavtapFaults, AdapterWithoutByteDataIsRefusedQuietly)
{
    const std::uint32_t lacking[] = {I2C_FUNC_SMBUS_READ_BYTE_DATA, I2C_FUNC_SMBUS_WRITE_BYTE_DATA,
                                     I2C_FUNC_SMBUS_BYTE_DATA};
    for (const std::uint32_t missing : lacking) {
        SCOPED_TRACE("adapter lacks " + std::to_string(missing));
        host::Kernel kernel;
        NavtapRig rig(host::i2c_full_functionality & ~missing);
        rig.load();
        EXPECT_EQ(host::bind_device(rig.dev(), "navtap"), -ENODEV);
        expect_unbound_and_quiet(rig);
        EXPECT_THAT(rig.bus().transactions(), IsEmpty());
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "navtap", "adapter-function", std::size(lacking));
}

TEST(NavtapFaults, ProbeReadFailsWithEachError)
{
    const int errors[] = {-EIO, -ENXIO, -ETIMEDOUT, -EREMOTEIO};
    for (const int error : errors) {
        SCOPED_TRACE("probe's read fails with " + std::to_string(error));
        host::Kernel kernel;
        NavtapRig rig;
        rig.receiver.fail_register_reads(0xff, 1, error);
        rig.load();
        EXPECT_EQ(host::bound_driver(rig.dev()), "navtap");
        EXPECT_THAT(rig.log(), ElementsAre("info: navtap controller created\n",
                                           "err: Unable to communicate with device\n"));
        expect_works_after(rig);
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "navtap", "bus-transfer", std::size(errors));
}

// A cycle that reads 26 bytes: the count, then seven pieces. Each of the
// eight transfers fails in turn; the cycle must keep nothing of what it
// read, log why, and the next sentence must arrive whole.
TEST(NavtapFaults, EveryTransferOfAPollCycleFailsInTurn)
{
    const std::string first = "$GPTXT,01,01,02,ANTENNA*x\r";  // 26 bytes, no "\n" yet
    const int transfers = 1 + (static_cast<int>(first.size()) + 3) / 4;
    for (int k = 0; k < transfers; ++k) {
        SCOPED_TRACE("transfer " + std::to_string(k) + " of the cycle fails");
        host::Kernel kernel;
        NavtapRig rig;
        rig.load();
        NavtapRig::cycle();
        StreamLedger ledger(NavtapRig::address);
        rig.bus().clear_transactions();
        rig.receiver.feed(first);
        if (k == 0)
            rig.receiver.fail_register_reads(0xfd, 1, -EIO);
        else
            rig.receiver.fail_plain_read(k - 1, -EIO);
        host::klog_clear();
        NavtapRig::cycle();
        ledger.absorb(rig.bus().transactions());
        rig.bus().clear_transactions();
        const NavtapRecordView* record = rig.record();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->data_len, 0);
        EXPECT_THAT(ledger.check_buffer(*record), IsEmpty());
        EXPECT_THAT(rig.log(), ElementsAre(k == 0 ? "err: Unable to read available bytes - error -5\n"
                                                  : "err: Unable to read data - error -5\n"));
        // What the receiver still holds arrives with the next cycle; after
        // a failed count read that is the whole sentence.
        rig.receiver.feed("\n" + sentence + "\r\n");
        NavtapRig::cycle();
        ledger.absorb(rig.bus().transactions());
        EXPECT_THAT(ledger.check_buffer(*record), IsEmpty());
        if (k == 0) {
            EXPECT_EQ(rig.read_message(), first.substr(0, first.size() - 1));
        }
        EXPECT_EQ(rig.read_message(), sentence);
        EXPECT_EQ(rig.read_message(), std::nullopt);
        host::unload_module("navtap");
        EXPECT_EQ(host::pending_work(), 0);
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "navtap", "bus-transfer", transfers);
}

}  // namespace
