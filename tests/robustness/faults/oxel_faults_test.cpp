// Faults injected into the control microcontroller's driver, swept: every
// allocation of probe, the reset line's request with each error, the
// attribute group, each adapter function the driver demands, every bus
// transfer of probe in turn (with a microcontroller that answers and one
// that answers only after its reset), and every transfer of each handler.
// Each ends as the driver's rules say: bound or not, the messages, the
// reset line, what the files show; nothing is left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "faulty_target.hpp"
#include "figures.hpp"
#include "oxel_rig.hpp"

extern "C" {
#include <linux/i2c.h>
}

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using namespace robustness;
using Mode = host::OxelMcu::Mode;

// Keyed by command byte. The tests look answers up with at(), which throws for a command without
// an entry, so a new query file needs its answer here too.
const std::map<std::uint8_t, std::uint8_t> answers = {{0x00, 17}, {0x01, 5}, {0x21, 1}, {0x22, 12}};
const std::vector<std::string>& query_files = oxel_query_files();

const std::string banner = "info: Probing Oxel Control V0.0.1\n";
const std::string created = "info: Oxel controller created\n";

// Every log line: the client's as "<level>: <text>", printk lines as
// "printk: <text>".
std::vector<std::string> all_log()
{
    // Indexed by the numeric value of the record's level, so the order must stay that of the
    // kernel's levels, from 0 for emerg to 7 for debug.
    static const char* const levels[] = {"emerg", "alert", "crit", "err",
                                         "warning", "notice", "info", "debug"};
    std::vector<std::string> out;
    for (const auto& rec : host::klog()) {
        if (rec.device.empty())
            out.push_back("printk: " + rec.text);
        else
            out.push_back(std::string(levels[static_cast<int>(rec.level)]) + ": " + rec.text);
    }
    return out;
}

// Compares each query file with the text expect_query() gives for the answer set above. It needs
// the bus to work, so a bus fault still pending must be disarmed before the call.
void expect_files_answer(OxelRig& rig)
{
    for (const auto& file : query_files) {
        const auto want = expect_query(file, answers.at(query_command(file)), false);
        EXPECT_EQ(host::sysfs_read(rig.dev(), file).data, want.text) << file;
    }
}

// Unbinding leaves the line at 0 and nothing held; a clean binding works.
void expect_clean_rebinding(OxelRig& rig)
{
    // A client that the fault left unbound skips this part, so the helper serves both outcomes. A
    // failing ASSERT leaves only this helper; the calling test carries on.
    if (!host::bound_driver(rig.dev()).empty()) {
        ASSERT_EQ(host::unbind_device(rig.dev()), 0);
        if (rig.line_requested())
            ADD_FAILURE() << "reset line still claimed after unbinding";
    }
    // Has to come before the new binding, which claims its reset line afresh.
    EXPECT_EQ(host::devres_live(rig.dev()), 0);
    ASSERT_EQ(host::bind_device(rig.dev(), "oxel_control"), 0);
    EXPECT_TRUE(rig.line_logical());
    expect_files_answer(rig);
}

// Counts what a faultless load allocates, as the difference of the kernel's counter around load().
// The rig is built before the first reading, so its own allocations stay out of the count.
std::size_t probe_allocations()
{
    host::Kernel kernel;
    OxelRig rig(Mode::answering, answers);
    const std::size_t before = host::memory_stats().allocations;
    rig.load();
    EXPECT_EQ(host::bound_driver(rig.dev()), "oxel_control");
    return host::memory_stats().allocations - before;
}

TEST(OxelFaults, EveryAllocationOfProbeFailsInTurn)
{
    const std::size_t allocations = probe_allocations();
    // The branches below rely on which allocation comes first, so another count stops the test
    // before expectations are matched to the wrong allocation.
    ASSERT_EQ(allocations, 2u);  // the record, the reset line's record
    for (std::size_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        host::Kernel kernel;
        OxelRig rig(Mode::answering, answers);
        // Armed only once the rig is built, so that n counts the same allocations as
        // probe_allocations() does. The 0 after the load disarms it, and the later rebinding
        // allocates normally.
        host::fail_allocation(n);
        rig.load();
        host::fail_allocation(0);
        // Without its record the probe gives up right after the banner and logs no error of its
        // own; no line is claimed and no files appear.
        if (n == 1) {
            EXPECT_EQ(host::bound_driver(rig.dev()), "");
            EXPECT_THAT(rig.log(), ElementsAreArray(std::vector<std::string>{banner}));
            EXPECT_FALSE(rig.line_requested());
            EXPECT_THAT(host::sysfs_files(rig.dev()), IsEmpty());
        } else {
            // Without its line the driver binds and says so.
            EXPECT_EQ(host::bound_driver(rig.dev()), "oxel_control");
            EXPECT_THAT(rig.log(), ElementsAreArray(std::vector<std::string>{banner, "err: Unable to detect external_ctrl_tx\n",
                                                     created}));
            EXPECT_FALSE(rig.line_requested());
            expect_files_answer(rig);
        }
        expect_clean_rebinding(rig);
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "oxel", "allocation", static_cast<long long>(allocations));
}

TEST(OxelFaults, ResetLineRequestFailsWithEachError)
{
    // -EPROBE_DEFER gets no special treatment: the driver binds at once without its line, just as
    // for the other errors, and does not wait for a later probe.
    const int errors[] = {-EBUSY, -EPROBE_DEFER, -ENOENT, -EIO, -ENOMEM};
    for (const int error : errors) {
        SCOPED_TRACE("line request fails with " + std::to_string(error));
        host::Kernel kernel;
        OxelRig rig(Mode::answering, answers);
        host::fail_gpio_request("external_ctrl_tx", error);
        rig.load();
        EXPECT_EQ(host::bound_driver(rig.dev()), "oxel_control");
        EXPECT_THAT(rig.log(), ElementsAreArray(std::vector<std::string>{banner, "err: Unable to detect external_ctrl_tx\n",
                                                 created}));
        EXPECT_FALSE(rig.line_requested());
        // Queries use only the bus, so they answer without the reset line too.
        expect_files_answer(rig);
        // The rebinding must find the line available again, since expect_clean_rebinding() expects
        // it at logical 1.
        host::fail_gpio_request("external_ctrl_tx", 0);
        expect_clean_rebinding(rig);
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "oxel", "line-request", std::size(errors));
}

TEST(OxelFaults, GroupCreationFailsWithEachError)
{
    const int errors[] = {-ENOMEM, -EEXIST, -EIO};
    for (const int error : errors) {
        SCOPED_TRACE("group creation fails with " + std::to_string(error));
        host::Kernel kernel;
        OxelRig rig(Mode::answering, answers);
        // A good binding is made and undone first, so that the fault meets an explicit
        // bind_device(), whose result can be compared with the error. Clearing the log then drops
        // the lines of that first binding.
        rig.load();
        ASSERT_EQ(host::unbind_device(rig.dev()), 0);
        host::klog_clear();
        host::fail_group_creation(error);
        EXPECT_EQ(host::bind_device(rig.dev(), "oxel_control"), error);
        EXPECT_EQ(host::bound_driver(rig.dev()), "");
        EXPECT_THAT(rig.log(), ElementsAreArray(std::vector<std::string>{banner, "err: Failed to create sysfs entries"}));
        EXPECT_FALSE(rig.line_requested());
        EXPECT_THAT(host::sysfs_files(rig.dev()), IsEmpty());
        // The fault is not disarmed beforehand because it covers a single group creation; this
        // binding has to succeed.
        expect_clean_rebinding(rig);
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "oxel", "group-creation", std::size(errors));
}

TEST(OxelFaults, EachDemandedAdapterFunctionMissingIsRefused)
{
    const std::uint32_t functions[] = {I2C_FUNC_SMBUS_READ_BYTE_DATA, I2C_FUNC_SMBUS_WRITE_BYTE_DATA,
                                       I2C_FUNC_SMBUS_READ_WORD_DATA, I2C_FUNC_SMBUS_WRITE_WORD_DATA,
                                       I2C_FUNC_SMBUS_READ_I2C_BLOCK, I2C_FUNC_SMBUS_WRITE_I2C_BLOCK};
    for (const std::uint32_t missing : functions) {
        SCOPED_TRACE("adapter lacks " + std::to_string(missing));
        host::Kernel kernel;
        OxelRig rig(Mode::answering, answers);
        // Set before load(), since the probe looks at the adapter during the load. Each round
        // clears one bit and keeps the other five, so a check that accepted a partial match would
        // show up here.
        rig.bus().set_functionality(host::i2c_full_functionality & ~missing);
        rig.load();
        EXPECT_EQ(host::bound_driver(rig.dev()), "");
        // The message is the same whichever function is missing. Using the full log also proves
        // that no reset was tried, as that would add printk lines.
        EXPECT_THAT(all_log(), ElementsAreArray(std::vector<std::string>{banner, "err: doesn't support I2C_FUNC_SMBUS_BYTE_DATA | "
                                                         "I2C_FUNC_SMBUS_I2C_BLOCK\n"}));
        EXPECT_FALSE(rig.line_requested());
        // The refusal comes before any communication, so the bus stays unused.
        EXPECT_THAT(rig.bus().transactions(), IsEmpty());
        EXPECT_THAT(kernel.shutdown(), IsEmpty());
    }
    report_figure("faults", "oxel", "adapter-function", std::size(functions));
}

// The probe's log when its transfer k fails (0: none), worked out from
// the probe's steps: a test is a Send Byte and a Receive Byte, a
// microcontroller waiting for its reset takes neither before the pulse.
std::vector<std::string> probe_log(Mode mode, int k)
{
    std::vector<std::string> log = {banner};
    int transfer = 0;
    bool reset_done = false;
    // One communication test. It advances the count by one when the write fails and by two
    // otherwise. Only a failed write adds a line here; a failed read shows just in the result.
    auto test = [&] {
        const bool deaf = mode == Mode::after_reset && !reset_done;
        if (++transfer == k || deaf) {
            log.push_back("err: Unable to write mode command byte");
            return false;
        }
        return ++transfer != k;
    };
    // Example: with k = 2 an answering microcontroller takes the write, the read fails, and the
    // reset is followed by a good test as transfers 3 and 4. With after_reset and k = 2, transfer
    // 1 is refused anyway and transfer 2, the write after the reset, fails as well, so both the
    // mode command error and the "after reset inversion" line follow.
    if (!test()) {
        log.push_back("err: Unable to communicate with device. Trying to reset device\n");
        log.push_back("printk: Oxel: Resetting active low\n");
        log.push_back("printk: Oxel: Returning HIGH\n");
        reset_done = true;
        if (!test())
            log.push_back("err: Unable to communicate with device after reset inversion\n");
    }
    // The driver binds even if the second test fails too, so this line closes the log in every
    // case.
    log.push_back(created);
    return log;
}

TEST(OxelFaults, EveryTransferOfProbeFailsInTurn)
{
    long long injected = 0;
    for (const Mode mode : {Mode::answering, Mode::after_reset}) {
        // The loop has no fixed bound and ends once the fault no longer fires. An answering
        // microcontroller sees two transfers, so k = 3 ends its rounds; one waiting for its reset
        // sees three, the refused write and then a full test, so k = 4 ends them. That makes 2 + 3
        // = 5 injected faults.
        for (int k = 1;; ++k) {
            SCOPED_TRACE("transfer " + std::to_string(k) + " of probe fails");
            host::Kernel kernel;
            OxelRig rig(mode, answers);
            FaultyTarget faulty(rig.mcu);
            // Stands in at the microcontroller's address before load(), so that the probe's very
            // first transfer is counted.
            rig.bus().attach(OxelRig::address, faulty);
            faulty.fail_nth(k, -EIO);
            rig.load();
            const bool hit = faulty.fired();
            // In the last round the fault is still waiting, and without this it would hit the file
            // reads below: with k = 3 and two transfers in the probe, the next one would fail.
            faulty.fail_nth(0, 0);
            EXPECT_EQ(host::bound_driver(rig.dev()), "oxel_control");
            // A round whose fault did not fire is held against the faultless log, so the last
            // round of each mode checks the undisturbed probe.
            EXPECT_THAT(all_log(), ElementsAreArray(probe_log(mode, hit ? k : 0)));
            EXPECT_TRUE(rig.line_logical());
            expect_files_answer(rig);
            expect_clean_rebinding(rig);
            EXPECT_THAT(kernel.shutdown(), IsEmpty());
            if (!hit)
                break;
            ++injected;
        }
    }
    report_figure("faults", "oxel", "bus-transfer", injected);
}

TEST(OxelFaults, EveryTransferOfEachHandlerFailsInTurn)
{
    const int errors[] = {-EIO, -ENXIO, -ETIMEDOUT};
    long long injected = 0;
    // One binding serves all rounds, so each must clear the log first and leave the driver working
    // for the next.
    host::Kernel kernel;
    OxelRig rig(Mode::answering, answers);
    FaultyTarget faulty(rig.mcu);
    rig.bus().attach(OxelRig::address, faulty);
    rig.load();
    ASSERT_EQ(host::bound_driver(rig.dev()), "oxel_control");
    for (const int error : errors) {
        for (const auto& file : query_files) {
            // A query is a write of the command and then a read of the answer. k = 1 fails the
            // write, so no read follows; k = 2 fails the read. The two differ in the messages
            // expected, not in the text shown.
            for (int k = 1; k <= 2; ++k) {
                SCOPED_TRACE(file + ": transfer " + std::to_string(k) + " fails with " +
                             std::to_string(error));
                host::klog_clear();
                faulty.fail_nth(k, error);
                const auto want = expect_query(file, std::nullopt, k == 1);
                const host::ReadResult r = host::sysfs_read(rig.dev(), file);
                EXPECT_TRUE(faulty.fired());
                // The length of "unknown", without a newline. A bus error does not reach the
                // reader as an error code.
                EXPECT_EQ(r.ret, 7);
                EXPECT_EQ(r.data, want.text);
                EXPECT_THAT(rig.log(), ElementsAreArray(want.log));
                // The next exchange is the microcontroller's own again.
                const auto next = expect_query(file, answers.at(query_command(file)), false);
                EXPECT_EQ(host::sysfs_read(rig.dev(), file).data, next.text);
                ++injected;
            }
        }
        for (const auto& [file, word, message] :
             {std::tuple{"module_power", "deassert\n", "err: Module Power: Set a new module power state\n"},
              std::tuple{"signal_led_mode", "green", "err: LED Mode: Unable to set Signal LED Mode\n"}}) {
            SCOPED_TRACE(std::string(file) + ": its Write Byte fails with " + std::to_string(error));
            // file is a plain character pointer here, so it is turned into a string first;
            // comparing it directly would compare addresses.
            const std::uint8_t command = std::string(file) == "module_power" ? 0x20 : 0x10;
            const auto before = rig.mcu.setting(command);
            host::klog_clear();
            faulty.fail_nth(1, error);
            // Whatever the bus error was, the writer gets -EINVAL, and the setting keeps the value
            // it had before the write.
            EXPECT_EQ(host::sysfs_write(rig.dev(), file, word), -EINVAL);
            EXPECT_TRUE(faulty.fired());
            EXPECT_THAT(rig.log(), ElementsAreArray(std::vector<std::string>{std::string(message)}));
            EXPECT_EQ(rig.mcu.setting(command), before);
            ++injected;
        }
    }
    host::unload_module("oxel");
    // Unloading has to drive the line to 0 by itself, as nothing unbinds the client beforehand.
    EXPECT_FALSE(rig.line_logical());
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("faults", "oxel", "bus-transfer", injected);
}

}  // namespace
