// The serial interface board driver, through its sysfs files and lines.
#include <cerrno>
#include <map>

#include "kernel_test.hpp"
#include "line_board.hpp"

extern "C" {
#include <linux/platform_device.h>
}

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const std::vector<std::string> all_lines = {"remote_int", "serial_n_invalid", "power_n_fault",
                                            "rts", "cts", "dsr", "dtr", "ri", "dcd"};
const std::vector<std::string> outputs = {"cts", "dsr", "ri", "dcd"};

// Attribute file of each line.
const std::map<std::string, std::string> file_of = {
    {"remote_int", "remote_int"}, {"serial_n_invalid", "serial_n_invalid"},
    {"power_n_fault", "power_n_fault"}, {"rts", "serial_rts"}, {"cts", "serial_cts"},
    {"dsr", "serial_dsr"}, {"dtr", "serial_dtr"}, {"ri", "serial_ri"}, {"dcd", "serial_dcd"}};

std::vector<LineSpec> lines(const std::vector<std::string>& names,
                            const std::vector<std::string>& active_low = {})
{
    std::vector<LineSpec> specs;
    for (const auto& n : names)
        specs.push_back({n, std::find(active_low.begin(), active_low.end(), n) != active_low.end()});
    return specs;
}

class VorskTest : public KernelTest {
protected:
    // Every line present; CTS, RI and RTS active-low.
    void bind(const std::vector<LineSpec>& specs = lines(all_lines, {"cts", "ri", "rts"}))
    {
        board = std::make_unique<LineBoard>("vorsk", "velkrant,vorsk_mkII", specs);
        board->plug();
        ASSERT_EQ(host::load_module("vorskMkII"), 0);
        ASSERT_EQ(host::bound_driver(dev()), "vorsk_mkII");
    }

    ::device& dev() { return board->dev(); }
    host::ReadResult read(const std::string& file) { return host::sysfs_read(dev(), file); }
    long write(const std::string& file, const std::string& text)
    {
        return host::sysfs_write(dev(), file, text);
    }

    std::unique_ptr<LineBoard> board;
};

TEST_F(VorskTest, BindsWithTenFilesInOrderAndLogsBannerAndCreated)
{
    bind();
    EXPECT_THAT(host::sysfs_files(dev()),
                ElementsAre("remote_int", "serial_n_invalid", "power_n_fault",
                            "serial_control_lines", "serial_cts", "serial_rts", "serial_dtr",
                            "serial_dsr", "serial_dcd", "serial_ri"));
    for (const auto* ro : {"remote_int", "serial_n_invalid", "power_n_fault", "serial_rts",
                           "serial_dtr"})
        EXPECT_EQ(host::sysfs_mode(dev(), ro), 0444) << ro;
    for (const auto* rw : {"serial_control_lines", "serial_cts", "serial_dsr", "serial_dcd",
                           "serial_ri"})
        EXPECT_EQ(host::sysfs_mode(dev(), rw), 0664) << rw;
    EXPECT_THAT(device_log(dev()), ElementsAre("info: Probing VorskMkII V0.0.5\n",
                                               "info: VorskMkII controller created\n"));
    EXPECT_THAT(host::klog().front().line(),
                "vorsk_mkII vorsk: Probing VorskMkII V0.0.5\n");
}

TEST_F(VorskTest, OutputsStartDeassertedAndInputsAreNotDriven)
{
    bind();
    for (const auto& out : outputs) {
        EXPECT_TRUE(board->chip().is_output(board->offset(out))) << out;
        EXPECT_FALSE(board->logical(out)) << out;
        EXPECT_EQ(read(file_of.at(out)).data, "deasserted") << out;
    }
    for (const auto* in : {"remote_int", "serial_n_invalid", "power_n_fault", "rts", "dtr"})
        EXPECT_FALSE(board->chip().is_output(board->offset(in))) << in;
    // The active-low outputs sit high at logical 0.
    EXPECT_TRUE(board->chip().level(board->offset("cts")));
    EXPECT_FALSE(board->chip().level(board->offset("dsr")));
}

TEST_F(VorskTest, LineFilesShowLogicalWordsWithoutNewline)
{
    bind();
    for (const auto* in : {"remote_int", "serial_n_invalid", "power_n_fault", "rts", "dtr"}) {
        board->drive(in, true);
        const auto on = read(file_of.at(in));
        EXPECT_EQ(on.ret, 8) << in;
        EXPECT_EQ(on.data, "asserted") << in;
        board->drive(in, false);
        const auto off = read(file_of.at(in));
        EXPECT_EQ(off.ret, 10) << in;
        EXPECT_EQ(off.data, "deasserted") << in;
    }
}

TEST_F(VorskTest, ActiveLowInputReadsAssertedWhileItsLevelIsLow)
{
    bind();
    board->chip().drive(board->offset("rts"), false);
    EXPECT_EQ(read("serial_rts").data, "asserted");
    board->chip().drive(board->offset("rts"), true);
    EXPECT_EQ(read("serial_rts").data, "deasserted");
}

struct StoreCase {
    std::string text;
    long result;  // 0: the written length
    int value;    // logical value afterwards, -1: unchanged
};

TEST_F(VorskTest, LineStoresAcceptOnlyTheLowerCaseWordsWithOneNewline)
{
    const StoreCase cases[] = {
        {"assert", 0, 1},        {"assert\n", 0, 1},       {"deassert", 0, 0},
        {"deassert\n", 0, 0},    {"ASSERT", -EINVAL, -1},  {"Assert\n", -EINVAL, -1},
        {"assert\r\n", -EINVAL, -1}, {"assert\n\n", -EINVAL, -1}, {" assert", -EINVAL, -1},
        {"assert ", -EINVAL, -1}, {"asserted", -EINVAL, -1}, {"enable", -EINVAL, -1},
        {"\n", -EINVAL, -1},
    };
    bind();
    const std::map<std::string, std::string> label = {
        {"cts", "CTS"}, {"dsr", "DSR"}, {"ri", "RI"}, {"dcd", "DCD"}};
    for (const auto& out : outputs) {
        for (const auto& c : cases) {
            for (const bool before : {false, true}) {
                write(file_of.at(out), before ? "assert" : "deassert");
                host::klog_clear();
                const long ret = write(file_of.at(out), c.text);
                const int expected_value = c.value < 0 ? before : c.value;
                EXPECT_EQ(ret, c.result ? c.result : static_cast<long>(c.text.size()))
                    << out << " <- " << c.text;
                EXPECT_EQ(board->logical(out), expected_value == 1) << out << " <- " << c.text;
                if (c.result)
                    EXPECT_THAT(device_log(dev()),
                                ElementsAre("err: VX2: Invalid " + label.at(out) +
                                            " input string: " + c.text))
                        << out;
                else
                    EXPECT_THAT(device_log(dev()), IsEmpty());
            }
        }
    }
}

TEST_F(VorskTest, EmptyWriteNeverReachesTheStore)
{
    bind();
    board->mark();
    host::klog_clear();
    EXPECT_EQ(write("serial_cts", ""), 0);
    EXPECT_EQ(write("serial_control_lines", ""), 0);
    EXPECT_THAT(board->sets(), IsEmpty());
    EXPECT_THAT(host::klog(), IsEmpty());
}

TEST_F(VorskTest, RepeatedStoreWritesTheLineAgain)
{
    bind();
    board->mark();
    EXPECT_EQ(write("serial_dsr", "assert\n"), 7);
    EXPECT_EQ(write("serial_dsr", "assert\n"), 7);
    EXPECT_THAT(board->sets(), ElementsAre("dsr=1", "dsr=1"));
}

TEST_F(VorskTest, ReadOnlyFilesCannotBeOpenedForWriting)
{
    bind();
    for (const auto* ro : {"remote_int", "serial_n_invalid", "power_n_fault", "serial_rts",
                           "serial_dtr"}) {
        host::SysfsFile file(dev(), ro, O_WRONLY);
        EXPECT_EQ(file.open_error(), -EACCES) << ro;
        EXPECT_EQ(write(ro, "assert"), -EACCES) << ro;
    }
}

TEST_F(VorskTest, BoardWithoutLinesBindsAndReportsEveryLineAbsent)
{
    bind({});
    for (const auto& [line, file] : file_of) {
        const auto r = read(file);
        EXPECT_EQ(r.ret, 7) << file;
        EXPECT_EQ(r.data, "unknown") << file;
    }
    EXPECT_EQ(read("serial_control_lines").data, "0000");
    const std::map<std::string, std::string> label = {
        {"serial_cts", "CTS"}, {"serial_dsr", "DSR"}, {"serial_ri", "RI"}, {"serial_dcd", "DCD"}};
    for (const auto& [file, name] : label) {
        host::klog_clear();
        EXPECT_EQ(write(file, "assert\n"), -EIO) << file;
        EXPECT_EQ(write(file, "deassert"), -EIO) << file;
        // The word is judged first: a wrong one is invalid input even here.
        EXPECT_EQ(write(file, "on"), -EINVAL) << file;
        EXPECT_THAT(device_log(dev()),
                    ElementsAre("err: " + name + ": No GPIO set", "err: " + name + ": No GPIO set",
                                "err: VX2: Invalid " + name + " input string: on"));
    }
    host::klog_clear();
    EXPECT_EQ(write("serial_control_lines", "1e6"), 3);
    EXPECT_THAT(host::klog(), IsEmpty());
}

TEST_F(VorskTest, MaskShowsTheSixModemLinesAsFourHexDigits)
{
    struct Case {
        std::vector<std::string> on;
        std::string shown;
    };
    const Case cases[] = {
        {{}, "0000"},
        {{"cts", "rts", "dtr", "dsr", "dcd", "ri"}, "01E6"},
        {{"cts", "dsr"}, "0120"},
        {{"dtr"}, "0002"},
        {{"rts", "ri"}, "0084"},
        {{"dcd"}, "0040"},
        // The status inputs have no bit.
        {{"remote_int", "serial_n_invalid", "power_n_fault"}, "0000"},
    };
    bind();
    for (const auto& c : cases) {
        for (const auto& line : all_lines) {
            const bool on = std::find(c.on.begin(), c.on.end(), line) != c.on.end();
            if (std::find(outputs.begin(), outputs.end(), line) != outputs.end())
                write(file_of.at(line), on ? "assert" : "deassert");
            else
                board->drive(line, on);
        }
        const auto r = read("serial_control_lines");
        EXPECT_EQ(r.ret, 4);
        EXPECT_EQ(r.data, c.shown);
    }
}

TEST_F(VorskTest, MaskStoreSetsAllFourOutputsInOrder)
{
    struct Case {
        std::string text;
        std::vector<std::string> sets;
    };
    const Case cases[] = {
        {"1E0", {"cts=1", "dsr=1", "dcd=1", "ri=1"}},
        {"0", {"cts=0", "dsr=0", "dcd=0", "ri=0"}},
        {"0x20\n", {"cts=1", "dsr=0", "dcd=0", "ri=0"}},
        {"6", {"cts=0", "dsr=0", "dcd=0", "ri=0"}},
        {"-1", {"cts=1", "dsr=1", "dcd=1", "ri=1"}},
        {"+0X100", {"cts=0", "dsr=1", "dcd=0", "ri=0"}},
        {"7fffffc0", {"cts=0", "dsr=1", "dcd=1", "ri=1"}},
        {"-80000000", {"cts=0", "dsr=0", "dcd=0", "ri=0"}},
        {"c0", {"cts=0", "dsr=0", "dcd=1", "ri=1"}},
    };
    bind();
    for (const auto& c : cases) {
        board->mark();
        EXPECT_EQ(write("serial_control_lines", c.text), static_cast<long>(c.text.size())) << c.text;
        EXPECT_THAT(board->sets(), ElementsAreArray(c.sets)) << c.text;
    }
}

TEST_F(VorskTest, MaskStoreRejectsTextThatIsNotOneHexNumber)
{
    bind();
    write("serial_control_lines", "1e0");
    for (const std::string text : {"80000000", "ffffffff", "100000000", "\n", "0x", "0x\n",
                                   "1 0", "20 ", " 20", "1g", "20\n\n", "--1", "+-1", "0x-1",
                                   "twenty"}) {
        host::klog_clear();
        board->mark();
        EXPECT_EQ(write("serial_control_lines", text), -EINVAL) << text;
        EXPECT_THAT(board->sets(), IsEmpty()) << text;
        EXPECT_THAT(device_log(dev()),
                    ElementsAre("err: VX2: Unable to convert " + text + " to a control line mask"));
    }
    EXPECT_EQ(read("serial_control_lines").data, "01E0");
}

TEST_F(VorskTest, MaskStorePassesOverAbsentLinesSilently)
{
    bind(lines({"cts", "ri"}));
    board->mark();
    host::klog_clear();
    EXPECT_EQ(write("serial_control_lines", "1e0"), 3);
    EXPECT_THAT(board->sets(), ElementsAre("cts=1", "ri=1"));
    EXPECT_THAT(host::klog(), IsEmpty());
    EXPECT_EQ(read("serial_control_lines").data, "00A0");
}

TEST_F(VorskTest, FailedLineReadIsReportedNotShownAsAsserted)
{
    bind();
    board->chip().fail_reads(board->offset("cts"), -EIO);
    host::klog_clear();
    EXPECT_EQ(read("serial_cts").ret, -EIO);
    EXPECT_EQ(read("serial_control_lines").ret, -EIO);
    EXPECT_THAT(device_log(dev()), ElementsAre("err: cts: unable to read line: -5\n",
                                               "err: cts: unable to read line: -5\n"));
    board->chip().fail_reads(board->offset("cts"), 0);
    EXPECT_EQ(read("serial_cts").data, "deasserted");
}

TEST_F(VorskTest, ShowRunsOncePerOpenAndAgainAfterSeekingBack)
{
    bind();
    host::SysfsFile file(dev(), "serial_dsr", O_RDONLY);
    ASSERT_EQ(file.open_error(), 0);
    EXPECT_EQ(file.read(3).data, "dea");
    write("serial_dsr", "assert");
    EXPECT_EQ(file.read(100).data, "sserted");
    EXPECT_EQ(file.read(100).ret, 0);
    file.seek(0);
    EXPECT_EQ(file.read(100).data, "asserted");
}

TEST_F(VorskTest, UnbindDeassertsOutputsInRemoveOrderAndRebindStartsAtZero)
{
    bind();
    EXPECT_EQ(write("serial_control_lines", "1e0"), 3);
    board->mark();
    ASSERT_EQ(host::unbind_device(dev()), 0);
    EXPECT_THAT(board->sets(), ElementsAre("dcd=0", "ri=0", "dsr=0", "cts=0"));
    EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
    for (const auto& line : all_lines)
        EXPECT_FALSE(board->chip().is_requested(board->offset(line))) << line;
    for (const auto& out : outputs)
        EXPECT_FALSE(board->logical(out)) << out;
    EXPECT_EQ(host::memory_stats().live_blocks, 0u);

    ASSERT_EQ(host::bind_device(dev(), "vorsk_mkII"), 0);
    EXPECT_EQ(host::sysfs_files(dev()).size(), 10u);
    EXPECT_EQ(read("serial_control_lines").data, "0000");
}

TEST_F(VorskTest, LineWhoseControllerComesLateIsPickedUpByTheNextBinding)
{
    board = std::make_unique<LineBoard>("vorsk", "velkrant,vorsk_mkII", lines(all_lines));
    board->chip().set_registered(false);
    board->plug();
    ASSERT_EQ(host::load_module("vorskMkII"), 0);
    EXPECT_EQ(host::bound_driver(dev()), "vorsk_mkII");
    EXPECT_EQ(read("serial_cts").data, "unknown");
    board->chip().set_registered(true);
    EXPECT_EQ(read("serial_cts").data, "unknown");
    ASSERT_EQ(host::unbind_device(dev()), 0);
    ASSERT_EQ(host::bind_device(dev(), "vorsk_mkII"), 0);
    EXPECT_EQ(read("serial_cts").data, "deasserted");
}

TEST_F(VorskTest, LineClaimedElsewhereIsAbsent)
{
    board = std::make_unique<LineBoard>("vorsk", "velkrant,vorsk_mkII", lines(all_lines));
    host::fail_gpio_request("dsr", -EBUSY);
    board->plug();
    ASSERT_EQ(host::load_module("vorskMkII"), 0);
    EXPECT_EQ(read("serial_dsr").data, "unknown");
    EXPECT_EQ(write("serial_dsr", "assert"), -EIO);
    EXPECT_EQ(read("serial_dcd").data, "deasserted");
}

TEST_F(VorskTest, FailedProbeLeavesNothingBoundAndNothingHeld)
{
    struct Case {
        const char* name;
        std::function<void()> arm;
        int error;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"record allocation", [] { host::fail_allocation(1); }, -ENOMEM,
         {"info: Probing VorskMkII V0.0.5\n"}},
        {"line allocation", [] { host::fail_allocation(3); }, 0,
         {"info: Probing VorskMkII V0.0.5\n", "info: VorskMkII controller created\n"}},
        {"group creation", [] { host::fail_group_creation(-ENOMEM); }, -ENOMEM,
         {"info: Probing VorskMkII V0.0.5\n", "err: Failed to create sysfs entries"}},
    };
    board = std::make_unique<LineBoard>("vorsk", "velkrant,vorsk_mkII", lines(all_lines));
    board->plug();
    ASSERT_EQ(host::load_module("vorskMkII"), 0);
    ASSERT_EQ(host::unbind_device(dev()), 0);
    for (const auto& c : cases) {
        host::klog_clear();
        c.arm();
        EXPECT_EQ(host::bind_device(dev(), "vorsk_mkII"), c.error) << c.name;
        EXPECT_THAT(device_log(dev()), ElementsAreArray(c.log)) << c.name;
        if (c.error) {
            EXPECT_EQ(host::bound_driver(dev()), "") << c.name;
            EXPECT_THAT(host::sysfs_files(dev()), IsEmpty()) << c.name;
            EXPECT_EQ(host::gpio_descriptors_live(), 0) << c.name;
            EXPECT_EQ(host::memory_stats().live_blocks, 0u) << c.name;
        } else {
            // A line whose request failed is absent; the rest work.
            EXPECT_EQ(read("serial_n_invalid").data, "unknown") << c.name;
            EXPECT_EQ(read("remote_int").data, "deasserted") << c.name;
            ASSERT_EQ(host::unbind_device(dev()), 0);
        }
    }
}

TEST_F(VorskTest, ModuleLoadsUnloadsAndCarriesItsInformation)
{
    bind();
    const auto info = host::module_info("vorskMkII");
    EXPECT_EQ(info.tag("license"), "GPL");
    EXPECT_EQ(info.tag("description"), "VorskMkII");
    EXPECT_THAT(info.aliases, ElementsAre("of:N*T*Cvelkrant,vorsk_mkII",
                                          "of:N*T*Cvelkrant,vorsk_mkIIC*"));
    write("serial_control_lines", "1e0");
    host::unload_module("vorskMkII");
    EXPECT_EQ(host::bound_driver(dev()), "");
    for (const auto& out : outputs)
        EXPECT_FALSE(board->logical(out)) << out;
    EXPECT_EQ(host::memory_stats().live_blocks, 0u);
    ASSERT_EQ(host::load_module("vorskMkII"), 0);
    EXPECT_EQ(host::bound_driver(dev()), "vorsk_mkII");
}

}  // namespace
