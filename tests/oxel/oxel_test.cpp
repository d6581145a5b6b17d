// The control microcontroller driver, through its sysfs files, its reset
// line and the simulated microcontroller on the bus.
#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <thread>

#include "host/oxel_mcu.hpp"
#include "kernel_test.hpp"

extern "C" {
#include <linux/i2c.h>
}

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Mode = host::OxelMcu::Mode;

namespace {

constexpr unsigned mcu_addr = 0x42;
constexpr unsigned reset_offset = 3;
// Bus 0 and mcu_addr in four hex digits, as the kernel names an i2c client. It has to change
// together with the address and with the adapter number in plug().
const std::string client_name = "0-0042";

// The least an adapter must offer for the probe to go on. Each of the three names stands for a
// read bit and a write bit, and both are needed.
constexpr std::uint32_t demanded_functions =
    I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA | I2C_FUNC_SMBUS_I2C_BLOCK;

// How the board is wired and described to the kernel. The defaults give a device tree node with an
// active high reset line, on an adapter that can do everything.
struct Board {
    bool node = true;        // from the device tree, else named by user space
    // Counts only while node is true, because plug() puts the property on the node.
    bool reset_line = true;  // the node has external_ctrl_tx-gpios
    // Turns the physical level round: on an active low line, logical 1 is a low level. plug()
    // hands it to the simulated reset input and to the device tree property alike, so that both
    // sides agree.
    bool active_low = false;
    std::uint32_t functionality = host::i2c_full_functionality;
};

// Log lines as log_lines() gives them.
std::string client_line(const std::string& level, const std::string& text)
{
    // For example "err: oxel_control 0-0042: " and then the text, the form of a message logged for
    // a device.
    return level + ": oxel_control " + client_name + ": " + text;
}

std::string printk_line(const std::string& level, const std::string& text)
{
    // The form of a message logged without a device, so neither driver nor client is named.
    return level + ": " + text;
}

const std::string banner = client_line("info", "Probing Oxel Control V0.0.1\n");
const std::string created = client_line("info", "Oxel controller created\n");
// Texts are compared whole, including the end: this message has no newline, while its neighbours
// do.
const std::string mode_write_failed = client_line("err", "Unable to write mode command byte");
const std::string trying_reset =
    client_line("err", "Unable to communicate with device. Trying to reset device\n");
// This line and the next come with each reset attempt, whatever the polarity, and even when there
// is no line to pulse.
const std::string resetting = printk_line("info", "Oxel: Resetting active low\n");
const std::string returning = printk_line("info", "Oxel: Returning HIGH\n");
const std::string still_silent =
    client_line("err", "Unable to communicate with device after reset inversion\n");

// The files whose reads ask the microcontroller. signal_led_mode is missing because it can only be
// written.
const std::vector<std::string> query_files = {"device_version", "device_mode", "module_power",
                                              "module_boot_failures"};

// Puts a simulated microcontroller, its bus and its reset line around the driver. Nothing is
// plugged in at construction: bus, chip and client are set by plug(), so dev(), line_logical() and
// line_history() need it to have run. A test that wants special behaviour during the probe sets it
// on mcu beforehand, because the probe is over when plug() returns.
class OxelFixture : public KernelTest {
protected:
    // The microcontroller and its line, then the client, with the module
    // already loaded: the probe runs as the client appears, at time 0.
    void plug(const Board& board = {}, const std::function<void()>& before_probe = {})
    {
        bus.emplace(host::add_i2c_adapter(0, board.functionality));
        bus->attach(mcu_addr, mcu);
        chip = &host::add_gpio_chip("gpio-oxel", 8);
        // Pulled up to the resting level, logical 1.
        chip->drive(reset_offset, !board.active_low);
        active_low = board.active_low;
        // The reset input is connected before the module is loaded, so that the microcontroller
        // notices a pulse given by the probe.
        mcu.connect_reset(*chip, reset_offset, board.active_low);
        // Stays null for a client named by user space, which leaves the driver no place to look up
        // a reset line.
        host::DtNode* node = nullptr;
        if (board.node) {
            node = &host::add_dt_node("oxel", "velkrant,oxel");
            if (board.reset_line)
                host::add_gpio_property(*node, "external_ctrl_tx", *chip, reset_offset,
                                        board.active_low ? host::GpioPolarity::active_low
                                                         : host::GpioPolarity::active_high);
        }
        // The hook runs once the chip and the node exist but before the probe, the one moment when
        // a fault can be put on the line's request.
        if (before_probe)
            before_probe();
        ASSERT_EQ(host::load_module("oxel"), 0);
        // With a node the name is the compatible string without its vendor, and the match goes by
        // the node. Without one, "oxel-control" has to match the driver's own table of names.
        // Adding the client starts the probe, so this step must stay last.
        client = &host::add_i2c_client(*bus, board.node ? "oxel" : "oxel-control", mcu_addr, node);
    }

    void bind(const Board& board = {})
    {
        // Also demands that the probe succeeded. Tests in which it is refused call plug()
        // directly.
        plug(board);
        ASSERT_EQ(host::bound_driver(dev()), "oxel_control");
    }

    ::device& dev() { return client->dev; }
    host::ReadResult read(const std::string& file) { return host::sysfs_read(dev(), file); }
    long write(const std::string& file, const std::string& text)
    {
        return host::sysfs_write(dev(), file, text);
    }

    // On an active low line a low level gives false != true, thus logical 1.
    bool line_logical() const { return chip->level(reset_offset) != active_low; }

    // The reset line's history: "<time in us> <request|set|release> <logical>".
    std::vector<std::string> line_history() const
    {
        // Indexed by the event's kind, so the words must stay in the order of its enumerators.
        static const char* const kinds[] = {"request", "set", "release"};
        std::vector<std::string> out;
        for (const auto& e : host::gpio_events()) {
            if (e.chip != chip->label() || e.offset != reset_offset)
                continue;
            // Levels are recorded as they are on the wire and turned into logical ones here, so
            // that cases of either polarity can expect the same text.
            out.push_back(std::to_string(e.time_us) + " " + kinds[static_cast<int>(e.kind)] + " " +
                          ((e.level != active_low) ? "1" : "0"));
        }
        return out;
    }

    // What reached the microcontroller: "<time in us> send 01" and so on.
    std::vector<std::string> mcu_history() const
    {
        // Holds just what got as far as the microcontroller. A transfer that the bus was told to
        // fail is missing here and shows in bus->transactions() instead.
        std::vector<std::string> out;
        for (const auto& t : mcu.transactions())
            out.push_back(std::to_string(t.time_us) + " " + t.text());
        return out;
    }

    void forget_history()
    {
        // The line's events are kept and the clock runs on. A test that looks at the line again
        // calls host::gpio_events_clear() itself, and one that checks times notes the start time
        // first.
        host::klog_clear();
        mcu.clear_transactions();
        bus->clear_transactions();
    }

    // Declared ahead of bus and therefore destroyed after it, since the bus has this object
    // attached.
    host::OxelMcu mcu;
    std::optional<host::I2cBus> bus;
    host::GpioChip* chip = nullptr;
    bool active_low = false;
    ::i2c_client* client = nullptr;
};

class OxelTest : public OxelFixture {};

TEST_F(OxelTest, BindsWithFiveFilesInOrderAndTheirModes)
{
    bind();
    // ElementsAre also checks the order, so moving an attribute within the driver's list fails
    // here.
    EXPECT_THAT(host::sysfs_files(dev()),
                ElementsAre("device_version", "device_mode", "module_power", "module_boot_failures",
                            "signal_led_mode"));
    // The modes split the files into three kinds: 0444 can only be read, 0220 only be written, and
    // module_power with 0664 can do both.
    EXPECT_EQ(host::sysfs_mode(dev(), "device_version"), 0444);
    EXPECT_EQ(host::sysfs_mode(dev(), "device_mode"), 0444);
    EXPECT_EQ(host::sysfs_mode(dev(), "module_power"), 0664);
    EXPECT_EQ(host::sysfs_mode(dev(), "module_boot_failures"), 0444);
    EXPECT_EQ(host::sysfs_mode(dev(), "signal_led_mode"), 0220);
}

TEST_F(OxelTest, ModesRefuseReadingTheLedFileAndWritingTheQueryOnlyFiles)
{
    bind();
    forget_history();
    host::SysfsFile led(dev(), "signal_led_mode", O_RDONLY);
    EXPECT_EQ(led.open_error(), -EACCES);
    EXPECT_EQ(read("signal_led_mode").ret, -EACCES);
    for (const auto* ro : {"device_version", "device_mode", "module_boot_failures"}) {
        host::SysfsFile file(dev(), ro, O_WRONLY);
        EXPECT_EQ(file.open_error(), -EACCES) << ro;
        EXPECT_EQ(write(ro, "1"), -EACCES) << ro;
    }
    host::SysfsFile power(dev(), "module_power", O_RDWR);
    EXPECT_EQ(power.open_error(), 0);
    // The refusals come from the file modes, before any driver code runs, and opening module_power
    // for reading and writing asks nothing by itself.
    EXPECT_THAT(mcu.transactions(), IsEmpty());
}

TEST_F(OxelTest, AnsweringMicrocontrollerGetsNoPulse)
{
    // The answer must not be 0, because the probe takes a mode of 0 for no contact and would give
    // a pulse.
    mcu.set_answer(0x01, 5);
    bind();
    EXPECT_THAT(log_lines(), ElementsAre(banner, created));
    // Claimed at logical 1, and the mode query 10 ms later.
    EXPECT_THAT(line_history(), ElementsAre("0 request 1"));
    // The command goes out after a wait of 10 ms and the answer is fetched 1 ms later, as two
    // separate transactions.
    EXPECT_THAT(mcu_history(), ElementsAre("10000 send 01", "11000 receive 05"));
    EXPECT_TRUE(line_logical());
    EXPECT_TRUE(chip->is_output(reset_offset));
}

// A microcontroller that fails the probe's first test, with the log, the line's events and the bus
// traffic expected from that, each in order.
struct NoContactCase {
    std::string name;
    Mode mode;
    bool active_low;
    std::vector<std::string> log;
    std::vector<std::string> line;  // a pulse of 10 ms at logical 0
    std::vector<std::string> mcu;
    std::string mode_shown;  // device_mode afterwards
};

class OxelNoContactTest : public OxelFixture,
                          public ::testing::WithParamInterface<NoContactCase> {};

TEST_P(OxelNoContactTest, GivesOneLowPulseAndASecondTestAndStillBinds)
{
    const NoContactCase& c = GetParam();
    // Has to come before bind(), since the probe already talks to the microcontroller.
    mcu.set_mode(c.mode);
    bind({.active_low = c.active_low});
    EXPECT_THAT(log_lines(), ElementsAreArray(c.log));
    EXPECT_THAT(line_history(), ElementsAreArray(c.line));
    EXPECT_THAT(mcu_history(), ElementsAreArray(c.mcu));
    // The pulse must end at logical 1, otherwise the microcontroller would stay in reset behind a
    // bound driver.
    EXPECT_TRUE(line_logical());
    // The outcome of the probe is not remembered. This read asks again, so it can show "0" or "5"
    // although the first test failed.
    EXPECT_EQ(read("device_mode").data, c.mode_shown);
}

// A refused command ends the first test at 10000 us, so the pulse lasts until 20000 and the second
// test follows 10 ms after it, at 30000. An answer of 0 takes 1 ms longer to arrive, which moves
// the pulse and the second test to 11000 and 31000. It logs no failed write, since both transfers
// worked. Only an answer other than 0 in the second test keeps the message after the reset out of
// the log.
INSTANTIATE_TEST_SUITE_P(
    Probe, OxelNoContactTest,
    ::testing::Values(
        NoContactCase{"Silent",
                      Mode::silent,
                      false,
                      {banner, mode_write_failed, trying_reset, resetting, returning,
                       mode_write_failed, still_silent, created},
                      {"0 request 1", "10000 set 0", "20000 set 1"},
                      {"10000 send 01 nak", "30000 send 01 nak"},
                      "unknown"},
        NoContactCase{"AnswersZeroOnActiveLowLine",
                      Mode::zero,
                      true,
                      {banner, trying_reset, resetting, returning, still_silent, created},
                      {"0 request 1", "11000 set 0", "21000 set 1"},
                      {"10000 send 01", "11000 receive 00", "31000 send 01", "32000 receive 00"},
                      "0"},
        NoContactCase{"AnswersOnceReset",
                      Mode::after_reset,
                      false,
                      {banner, mode_write_failed, trying_reset, resetting, returning, created},
                      {"0 request 1", "10000 set 0", "20000 set 1"},
                      {"10000 send 01 nak", "30000 send 01", "31000 receive 05"},
                      "5"}),
    [](const auto& info) { return info.param.name; });

TEST_F(OxelTest, SilentMicrocontrollerLeavesEveryQueryFileUnknown)
{
    mcu.set_mode(Mode::silent);
    bind();
    for (const auto& file : query_files) {
        const auto r = read(file);
        // The read itself succeeds and returns the 7 letters of "unknown" without a newline. A
        // reader has to look at the text to notice the failure.
        EXPECT_EQ(r.ret, 7) << file;
        EXPECT_EQ(r.data, "unknown") << file;
    }
}

// A way for the reset line to be missing. An empty fault leaves the request alone, which suits the
// cases without a property, where there is nothing to request.
struct AbsentLineCase {
    std::string name;
    Board board;
    Mode mode;
    std::function<void(host::GpioChip&)> fault;  // makes the request fail
    std::vector<std::string> mcu;
};

class OxelAbsentLineTest : public OxelFixture,
                           public ::testing::WithParamInterface<AbsentLineCase> {};

TEST_P(OxelAbsentLineTest, ProbeGoesOnWithoutTheLineAndRemoveDrivesNone)
{
    const AbsentLineCase& c = GetParam();
    mcu.set_mode(c.mode);
    plug(c.board, [&] {
        // Calling an empty std::function throws, hence the test. The chip is already set here,
        // because plug() runs this hook after adding it.
        if (c.fault)
            c.fault(*chip);
    });
    ASSERT_EQ(host::bound_driver(dev()), "oxel_control");
    // The missing line is reported once and the probe goes on. With a silent microcontroller the
    // full reset sequence is logged as well, although no line moves, and the second test is still
    // made.
    std::vector<std::string> log = {banner,
                                    client_line("err", "Unable to detect external_ctrl_tx\n")};
    if (c.mode == Mode::silent)
        log.insert(log.end(), {mode_write_failed, trying_reset, resetting, returning,
                               mode_write_failed, still_silent});
    log.push_back(created);
    EXPECT_THAT(log_lines(), ElementsAreArray(log));
    EXPECT_THAT(mcu_history(), ElementsAreArray(c.mcu));
    EXPECT_THAT(line_history(), IsEmpty());
    EXPECT_FALSE(chip->is_requested(reset_offset));
    // The driver is complete without its line, down to the last file.
    EXPECT_EQ(host::sysfs_files(dev()).size(), 5u);

    // With a line, remove drives it to 0 and releases it. Without one it must leave the pin alone,
    // which may belong to somebody else, as in the case of a line claimed elsewhere.
    ASSERT_EQ(host::unbind_device(dev()), 0);
    EXPECT_THAT(line_history(), IsEmpty());
}

// The waits do not depend on the line: the 10 ms of the pulse and the 10 ms after it pass all the
// same, which takes the second test from 10000 to 30000 us. A microcontroller that answers is
// asked once, as on a board with a line.
INSTANTIATE_TEST_SUITE_P(
    Probe, OxelAbsentLineTest,
    ::testing::Values(
        // Without a line the second test comes 20 ms after the first.
        AbsentLineCase{"NoPropertySilent",
                       {.reset_line = false},
                       Mode::silent,
                       nullptr,
                       {"10000 send 01 nak", "30000 send 01 nak"}},
        AbsentLineCase{"NoPropertyAnswering",
                       {.reset_line = false},
                       Mode::answering,
                       nullptr,
                       {"10000 send 01", "11000 receive 05"}},
        AbsentLineCase{"NamedByUserSpace",
                       {.node = false},
                       Mode::silent,
                       nullptr,
                       {"10000 send 01 nak", "30000 send 01 nak"}},
        AbsentLineCase{"ClaimedElsewhere",
                       {},
                       Mode::silent,
                       [](host::GpioChip&) { host::fail_gpio_request("external_ctrl_tx", -EBUSY); },
                       {"10000 send 01 nak", "30000 send 01 nak"}},
        // A controller not registered yet does not defer the probe.
        AbsentLineCase{"ControllerNotRegistered",
                       {},
                       Mode::answering,
                       [](host::GpioChip& chip) { chip.set_registered(false); },
                       {"10000 send 01", "11000 receive 05"}}),
    [](const auto& info) { return info.param.name; });

std::string hex(std::uint8_t value)
{
    // Two digits and the terminating zero. A uint8_t cannot need more, and 12 gives "0c", the
    // lower-case form used in the transaction texts.
    char text[3];
    std::snprintf(text, sizeof(text), "%02x", value);
    return text;
}

TEST_F(OxelTest, QueryFilesShowTheAnswerToTheirOwnCommand)
{
    struct Case {
        std::string file;
        std::uint8_t command;
        std::uint8_t answer;
        std::string shown;
    };
    // 0 is an answer like any other here and must not turn into "unknown", and 255 shows that the
    // byte is not taken as signed. Only module_boot_failures ends its text with a newline.
    const Case cases[] = {
        {"device_version", 0x00, 12, "12"},
        {"device_version", 0x00, 0, "0"},
        {"device_version", 0x00, 255, "255"},
        {"device_mode", 0x01, 7, "7"},
        {"device_mode", 0x01, 0, "0"},
        {"device_mode", 0x01, 200, "200"},
        {"module_boot_failures", 0x22, 12, "12\n"},
        {"module_boot_failures", 0x22, 0, "0\n"},
        {"module_boot_failures", 0x22, 255, "255\n"},
    };
    bind();
    // Every command has an answer of its own, so a wrong one shows.
    for (const std::uint8_t command : {0x00, 0x01, 0x21, 0x22})
        mcu.set_answer(command, 0x60 + command);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " answering " + std::to_string(c.answer));
        // The other commands keep their 0x60 + command, that is 96, 97, 129 or 130 in decimal.
        // None of these is expected by a case, so a file that sends the wrong command cannot pass
        // by chance.
        mcu.set_answer(c.command, c.answer);
        forget_history();
        // The clock moves on by 1 ms in each read, so the expected times are counted from here.
        const std::uint64_t start = host::now_us();
        const auto r = read(c.file);
        EXPECT_EQ(r.ret, static_cast<long>(c.shown.size()));
        EXPECT_EQ(r.data, c.shown);
        // Two transactions of their own, the answer 1 ms after the command.
        EXPECT_THAT(mcu_history(),
                    ElementsAre(std::to_string(start) + " send " + hex(c.command),
                                std::to_string(start + 1000) + " receive " + hex(c.answer)));
        // Counted on the bus as well, because a failed attempt would not appear in the
        // microcontroller's own history.
        EXPECT_EQ(bus->transactions().size(), 2u);
        EXPECT_THAT(log_lines(), IsEmpty());
        mcu.set_answer(c.command, 0x60 + c.command);
    }
}

TEST_F(OxelTest, ModulePowerShowsItsWordsAndReportsAnyOtherAnswer)
{
    struct Case {
        std::uint8_t answer;
        std::string shown;
        std::vector<std::string> log;
    };
    // 1 and 0 are the two states with a word of their own. Any other byte reads as "unknown" and
    // is logged in decimal, 255 and not ff. The read still returns the length of the text and no
    // error.
    const Case cases[] = {
        {1, "asserted", {}},
        {0, "deasserted", {}},
        {2, "unknown", {client_line("err", "Module Power: Invalid power state: 2")}},
        {255, "unknown", {client_line("err", "Module Power: Invalid power state: 255")}},
    };
    bind();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        mcu.set_answer(0x21, c.answer);
        forget_history();
        const auto r = read("module_power");
        EXPECT_EQ(r.ret, static_cast<long>(c.shown.size()));
        EXPECT_EQ(r.data, c.shown);
        EXPECT_THAT(mcu.transaction_texts(), ElementsAre("send 21", "receive " + hex(c.answer)));
        EXPECT_THAT(log_lines(), ElementsAreArray(c.log));
    }
}

TEST_F(OxelTest, EveryReadAsksTheMicrocontrollerAgain)
{
    bind();
    forget_history();
    mcu.set_answer(0x00, 3);
    EXPECT_EQ(read("device_version").data, "3");
    // With a remembered value the second read would show 3 again and there would be two
    // transactions, not four.
    mcu.set_answer(0x00, 4);
    EXPECT_EQ(read("device_version").data, "4");
    EXPECT_THAT(mcu.transaction_texts(),
                ElementsAre("send 00", "receive 03", "send 00", "receive 04"));
}

TEST_F(OxelTest, FailedQueryReadsUnknownAndNamesTheStepThatFailed)
{
    struct Case {
        std::string file;
        std::uint8_t command;
        std::string write_failed;
        std::string read_failed;
    };
    // Each file has one message for a command that could not be sent and another for an answer
    // that did not come, so the log tells the two apart where the file's text does not.
    const Case cases[] = {
        {"device_version", 0x00, "Unable to write version command byte",
         "Unable to read device version"},
        {"device_mode", 0x01, "Unable to write mode command byte", "Unable to read device mode"},
        {"module_power", 0x21, "Unable to write power_state command byte",
         "Unable to read device power_state"},
        {"module_boot_failures", 0x22, "Unable to write boot_failures command byte",
         "Unable to read device boot_failures"},
    };
    bind();
    for (const auto& c : cases) {
        // The driver treats the bus errors alike: the number appears neither in the log nor in the
        // result of the read.
        for (const int error : {-ENXIO, -EIO, -ETIMEDOUT}) {
            SCOPED_TRACE(c.file + " command write failing with " + std::to_string(error));
            forget_history();
            // Fails just the next transfer to this address. Had the driver tried again, the second
            // attempt would succeed and the file would not read "unknown".
            bus->fail_next(mcu_addr, 1, error);
            const auto r = read(c.file);
            EXPECT_EQ(r.ret, 7);
            EXPECT_EQ(r.data, "unknown");
            EXPECT_THAT(log_lines(), ElementsAre(client_line("err", c.write_failed)));
            // No answer is asked for after a failed command.
            ASSERT_EQ(bus->transactions().size(), 1u);
            // The text gives the address, the direction and the byte: "42 W 21" is the command for
            // module_power.
            EXPECT_EQ(bus->transactions()[0].text(), "42 W " + hex(c.command));
            EXPECT_THAT(mcu.transactions(), IsEmpty());
        }

        SCOPED_TRACE(c.file + " answer missing");
        // In this mode the command is accepted and the answer refused, which leads to the second
        // message.
        mcu.set_mode(Mode::mute);
        forget_history();
        const auto r = read(c.file);
        EXPECT_EQ(r.ret, 7);
        EXPECT_EQ(r.data, "unknown");
        EXPECT_THAT(log_lines(), ElementsAre(client_line("err", c.read_failed)));
        EXPECT_THAT(mcu.transaction_texts(), ElementsAre("send " + hex(c.command), "receive nak"));
        // Puts the answers back for the next file, whose first round fails on the bus and not in
        // the microcontroller.
        mcu.set_mode(Mode::answering);
    }
}

struct StoreCase {
    std::string text;
    std::uint8_t value;
};

TEST_F(OxelTest, StoresSendOneWriteByteWithTheirWordsValue)
{
    struct Case {
        std::string file;
        std::uint8_t command;
        std::vector<StoreCase> words;
    };
    // Each word is tried bare and with one newline, the form in which echo writes it. The LED
    // values are not consecutive: off is 0, red 2 and green 3.
    const Case cases[] = {
        {"module_power",
         0x20,
         {{"assert", 1}, {"assert\n", 1}, {"deassert", 0}, {"deassert\n", 0}}},
        {"signal_led_mode",
         0x10,
         {{"off", 0}, {"off\n", 0}, {"red", 2}, {"red\n", 2}, {"green", 3}, {"green\n", 3}}},
    };
    bind();
    for (const auto& c : cases) {
        for (const auto& w : c.words) {
            SCOPED_TRACE(c.file + " <- " + w.text);
            forget_history();
            // The result counts the newline too. A smaller count would make a program such as echo
            // write the rest as a second store.
            EXPECT_EQ(write(c.file, w.text), static_cast<long>(w.text.size()));
            // Command and value travel in one transaction, unlike a query with its separate
            // command and answer.
            EXPECT_THAT(mcu.transaction_texts(),
                        ElementsAre("write " + hex(c.command) + " " + hex(w.value)));
            EXPECT_EQ(mcu.setting(c.command), w.value);
            EXPECT_THAT(log_lines(), IsEmpty());
        }
    }
    // The microcontroller reports the power state that was set.
    EXPECT_EQ(write("module_power", "assert\n"), 7);
    // Set with command 0x20 and asked for with 0x21. The word read back, "asserted", differs from
    // the "assert" that was written.
    EXPECT_EQ(read("module_power").data, "asserted");
}

TEST_F(OxelTest, StoresRejectOtherTextAndSendNothing)
{
    struct Case {
        std::string file;
        std::string message;
        std::vector<std::string> texts;
    };
    // The whole word must match, in lower case, and at most one newline at the end is dropped:
    // "assert\n" passes where "assert\n\n" and "assert\r\n" do not. Neither the values sent on the
    // bus, such as "1", nor the words that reading shows, such as "asserted", are accepted.
    const Case cases[] = {
        {"module_power",
         "Module Power: Invalid input string: ",
         {"Assert", "ASSERT", "asserted", "assert ", " assert", "assert\n\n", "assert\r\n",
          "deassert\t", "enable", "1", "\n", "DEASSERT\n"}},
        {"signal_led_mode",
         "LED Mode: Invalid input string: ",
         {"Red", "RED", "red ", "red \n", " red", "blue", "yellow", "on", "1", "2", "Green\n",
          "off\n\n", "\n"}},
    };
    bind();
    for (const auto& c : cases) {
        for (const auto& text : c.texts) {
            SCOPED_TRACE(c.file + " <- " + text);
            forget_history();
            EXPECT_EQ(write(c.file, text), -EINVAL);
            // The written text brings its own newline, if any.
            EXPECT_THAT(log_lines(), ElementsAre(client_line("err", c.message + text)));
            // The text is checked before the bus is used, so a refused store leaves the former
            // setting in place.
            EXPECT_THAT(bus->transactions(), IsEmpty());
        }
    }
}

TEST_F(OxelTest, UnacknowledgedStoreReturnsEinvalWhateverTheBusError)
{
    struct Case {
        std::string file;
        std::string text;
        std::string sent;
        std::string message;
    };
    const Case cases[] = {
        {"module_power", "assert\n", "42 W 20 01", "Module Power: Set a new module power state\n"},
        {"module_power", "deassert", "42 W 20 00", "Module Power: Set a new module power state\n"},
        {"signal_led_mode", "green", "42 W 10 03", "LED Mode: Unable to set Signal LED Mode\n"},
        {"signal_led_mode", "off\n", "42 W 10 00", "LED Mode: Unable to set Signal LED Mode\n"},
    };
    bind();
    for (const auto& c : cases) {
        // Even -EAGAIN is not passed on, since a writer could take it as a request to try again.
        // The single transaction checked below shows that the driver does not repeat the transfer
        // either.
        for (const int error : {-ENXIO, -EIO, -EAGAIN, 0}) {
            SCOPED_TRACE(c.file + " <- " + c.text + ", error " + std::to_string(error));
            forget_history();
            // 0: the microcontroller itself refuses the bytes.
            if (error)
                bus->fail_next(mcu_addr, 1, error);
            else
                mcu.set_mode(Mode::refusing);
            EXPECT_EQ(write(c.file, c.text), -EINVAL);
            ASSERT_EQ(bus->transactions().size(), 1u);
            EXPECT_EQ(bus->transactions()[0].text(), c.sent);
            EXPECT_THAT(log_lines(), ElementsAre(client_line("err", c.message)));
            mcu.set_mode(Mode::answering);
        }
    }
    // No store in this test got through, so the microcontroller must not hold a value for either
    // command.
    EXPECT_EQ(mcu.setting(0x20), std::nullopt);
    EXPECT_EQ(mcu.setting(0x10), std::nullopt);
}

struct AdapterCase {
    std::string name;
    std::uint32_t functionality;
};

class OxelAdapterTest : public OxelFixture, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(OxelAdapterTest, AdapterLackingADemandedFunctionIsRefused)
{
    // plug() and not bind(), which would demand a bound driver.
    plug({.functionality = GetParam().functionality});
    EXPECT_EQ(host::bound_driver(dev()), "");
    const std::vector<std::string> log = {
        banner,
        // On the adapter, and naming two of the three groups only.
        "err: i2c i2c-0: doesn't support I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_I2C_BLOCK\n"};
    EXPECT_THAT(log_lines(), ElementsAreArray(log));
    // The adapter is checked before the reset line is claimed, so a refusal does not disturb a
    // microcontroller that is running.
    EXPECT_THAT(line_history(), IsEmpty());
    EXPECT_THAT(bus->transactions(), IsEmpty());
    EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());

    // The first attempt only showed that no driver was bound. Binding by hand returns the error
    // and must log the same lines again. The kernel adds no "probe failed" warning for -ENODEV,
    // unlike for the errors in FailedProbeLeavesNothingBoundAndNothingHeld.
    host::klog_clear();
    EXPECT_EQ(host::bind_device(dev(), "oxel_control"), -ENODEV);
    EXPECT_THAT(log_lines(), ElementsAreArray(log));
    EXPECT_EQ(host::devres_live(dev()), 0);
}

// Taking away the bit for reading words is already enough, so the probe must compare all the bits
// and not just test for a common one. The last case offers plain sending and receiving of bytes,
// which the queries use, and is refused all the same.
INSTANTIATE_TEST_SUITE_P(
    Probe, OxelAdapterTest,
    ::testing::Values(
        AdapterCase{"ByteDataAndBlockWithoutWordData", I2C_FUNC_I2C | I2C_FUNC_SMBUS_BYTE |
                                                           I2C_FUNC_SMBUS_BYTE_DATA |
                                                           I2C_FUNC_SMBUS_I2C_BLOCK},
        AdapterCase{"WithoutReadWordData", demanded_functions & ~I2C_FUNC_SMBUS_READ_WORD_DATA},
        AdapterCase{"WithoutByteData", host::i2c_full_functionality & ~I2C_FUNC_SMBUS_BYTE_DATA},
        AdapterCase{"WithoutBlockWrite",
                    host::i2c_full_functionality & ~I2C_FUNC_SMBUS_WRITE_I2C_BLOCK},
        AdapterCase{"SendAndReceiveByteOnly", I2C_FUNC_SMBUS_BYTE}),
    [](const auto& info) { return info.param.name; });

TEST_F(OxelTest, AdapterWithExactlyTheDemandedFunctionsIsAccepted)
{
    // Nothing beyond the three groups is set, so this fails as soon as the probe asks for one more
    // function.
    bind({.functionality = demanded_functions});
    EXPECT_THAT(log_lines(), ElementsAre(banner, created));
}

TEST_F(OxelTest, FailedProbeLeavesNothingBoundAndNothingHeld)
{
    struct Case {
        std::string name;
        std::function<void()> arm;
        int result;
        std::vector<std::string> log;
    };
    // This line is the kernel's own and not the driver's. It ends with the error's number: 12 is
    // ENOMEM and 17 is EEXIST.
    const std::string probe_failed = "warning: oxel_control: probe of 0-0042 failed with error ";
    const Case cases[] = {
        {"record not allocated",
         [] { host::fail_allocation(1); },
         -ENOMEM,
         {banner, probe_failed + "-12\n"}},
        {"files not created",
         [] { host::fail_group_creation(-ENOMEM); },
         -ENOMEM,
         {banner, client_line("err", "Failed to create sysfs entries"), probe_failed + "-12\n"}},
        {"files clash",
         [] { host::fail_group_creation(-EEXIST); },
         -EEXIST,
         {banner, client_line("err", "Failed to create sysfs entries"), probe_failed + "-17\n"}},
    };
    // Each round starts with the driver bound, thanks to this bind at first and later to the one
    // at the end of the round before. That last bind also shows that a failed probe can be
    // followed by one that works.
    bind();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host::unbind_device(dev()), 0);
        forget_history();
        // Armed after the unbinding and right before the bind, so that the failure hits this
        // probe.
        c.arm();
        EXPECT_EQ(host::bind_device(dev(), "oxel_control"), c.result);
        EXPECT_THAT(log_lines(), ElementsAreArray(c.log));
        EXPECT_EQ(host::bound_driver(dev()), "");
        EXPECT_EQ(host::devres_live(dev()), 0);
        // A descriptor left over would not make the next bind fail, because the probe goes on
        // without its line. It has to be looked for here.
        EXPECT_EQ(host::gpio_descriptors_live(), 0);
        EXPECT_FALSE(chip->is_requested(reset_offset));
        EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
        ASSERT_EQ(host::bind_device(dev(), "oxel_control"), 0);
    }
}

TEST_F(OxelTest, UnbindingHoldsTheMicrocontrollerInResetAndBindingReleasesItFirst)
{
    struct Case {
        std::string name;
        std::function<void(::device&)> unbind;
        std::function<void(::device&)> bind;
    };
    // Two ways to the same remove and probe: through the device, and through the module. The steps
    // are lambdas without a result because ASSERT_EQ can only be used in a function that returns
    // void.
    const Case cases[] = {
        {"unbind file", [](::device& d) { ASSERT_EQ(host::unbind_device(d), 0); },
         [](::device& d) { ASSERT_EQ(host::bind_device(d, "oxel_control"), 0); }},
        {"module unload", [](::device&) { host::unload_module("oxel"); },
         [](::device&) { ASSERT_EQ(host::load_module("oxel"), 0); }},
    };
    bind();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host::bound_driver(dev()), "oxel_control");
        host::gpio_events_clear();
        forget_history();
        // Simulated time runs on from round to round, so the events are compared with the time at
        // which the step began.
        const std::string t0 = std::to_string(host::now_us());
        c.unbind(dev());
        EXPECT_EQ(host::bound_driver(dev()), "");
        EXPECT_FALSE(line_logical());
        // The order counts: the line is first driven to 0 and then let go, both at the same time.
        // The check above shows that it stays at 0 after the release.
        EXPECT_THAT(line_history(), ElementsAre(t0 + " set 0", t0 + " release 0"));
        EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
        // Remove sends nothing.
        EXPECT_THAT(bus->transactions(), IsEmpty());

        host::gpio_events_clear();
        // Moves the clock on between the two steps, so that the times of the new probe are clearly
        // its own.
        host::advance_ms(100);
        const std::uint64_t t1 = host::now_us();
        c.bind(dev());
        // Out of reset at once, and asked 10 ms later; it answers, so no pulse.
        EXPECT_THAT(line_history(), ElementsAre(std::to_string(t1) + " request 1"));
        // The probe treats the microcontroller as at first plugging in: 10 ms after the line is
        // raised comes the mode query, and 1 ms later its answer.
        EXPECT_THAT(mcu_history(), ElementsAre(std::to_string(t1 + 10000) + " send 01",
                                               std::to_string(t1 + 11000) + " receive 05"));
        EXPECT_THAT(log_lines(), ElementsAre(banner, created));
        EXPECT_TRUE(line_logical());
    }
}

TEST_F(OxelTest, ModuleCarriesItsInformationAndAliases)
{
    const auto info = host::module_info("oxel");
    EXPECT_EQ(info.name, "oxel");
    EXPECT_EQ(info.tag("license"), "GPL");
    EXPECT_EQ(info.tag("description"), "Oxel Controller");
    // The "i2c:" name is the one that plug() gives to a client without a node.
    EXPECT_THAT(info.aliases, UnorderedElementsAre("of:N*T*Cvelkrant,oxel",
                                                   "of:N*T*Cvelkrant,oxelC*", "i2c:oxel-control"));
}

// Runs each task on a thread of its own, all released at once.
void run_together(const std::vector<std::function<void()>>& tasks)
{
    // The threads wait for this flag until the last of them has been started. Otherwise the first
    // task could be done before the second begins, and the two would never meet.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (const auto& task : tasks) {
        // Both captures are references. They stay valid because the function joins the threads
        // before it returns and the caller's list lives until then.
        threads.emplace_back([&go, &task] {
            while (!go)
                std::this_thread::yield();
            task();
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
}

// Each round is another chance for the two tasks to meet between a command and its answer. With a
// lower number a missing lock is more likely to go unnoticed.
constexpr int rounds = 200;

// Each read is a command and an answer 1 ms apart, with the bus free in
// between; a slow microcontroller gives the other task time to step in.
TEST_F(OxelTest, ConcurrentReadersOfDifferentFilesNeverSeeEachOthersAnswers)
{
    // The two answers differ, so a swap can be seen: if "send 01" got in after "send 00", the
    // version's reader would fetch 42.
    mcu.set_answer(0x00, 21);
    mcu.set_answer(0x01, 42);
    bind();
    mcu.set_transfer_pause(std::chrono::microseconds(50));
    // Each list is filled by one thread and read after both have been joined, so no lock is
    // needed.
    std::vector<std::string> versions, modes;
    run_together({
        [&] {
            for (int i = 0; i < rounds; ++i)
                versions.push_back(read("device_version").data);
        },
        [&] {
            for (int i = 0; i < rounds; ++i)
                modes.push_back(read("device_mode").data);
        },
    });
    // Holds only if the driver keeps other queries out from the command until its answer, across
    // the 1 ms wait, and not just during each transfer.
    EXPECT_THAT(versions, ::testing::Each("21"));
    EXPECT_THAT(modes, ::testing::Each("42"));
}

TEST_F(OxelTest, StoreNeverFallsBetweenAQuerysCommandAndItsAnswer)
{
    mcu.set_answer(0x22, 9);
    bind();
    mcu.set_transfer_pause(std::chrono::microseconds(50));
    std::vector<std::string> failures;
    std::vector<long> stores;
    run_together({
        [&] {
            for (int i = 0; i < rounds; ++i)
                failures.push_back(read("module_boot_failures").data);
        },
        [&] {
            // Takes turns between "green" and "red", starting with "green", so that the stores
            // keep sending valid words.
            for (int i = 0; i < rounds; ++i)
                stores.push_back(write("signal_led_mode", i % 2 ? "red" : "green"));
        },
    });
    EXPECT_THAT(failures, ::testing::Each("9\n"));
    // A store that went through returns its length, 5 for "green" and 3 for "red", and a failed
    // one a negative error. The stores must therefore wait for a query to end and not give up.
    EXPECT_THAT(stores, ::testing::Each(::testing::Gt(0)));
}

}  // namespace
