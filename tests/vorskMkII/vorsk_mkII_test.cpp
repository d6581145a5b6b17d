// The serial interface board driver, through its sysfs files and lines:
// the shared line-driver suite, and the modem-control mask.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "line_driver_suite.hpp"

extern "C" {
#include <linux/platform_device.h>
}

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const LineDriver& vorsk = line_driver("vorskMkII");

INSTANTIATE_TEST_SUITE_P(VorskMkII, LineDriverTest, ::testing::Values(&vorsk), line_driver_name);

// The lines of the description above in probe order, all of them or only
// the outputs, and the attribute file of each line.
std::vector<std::string> line_names(bool outputs_only)
{
    // With outputs_only set this gives cts, dsr, ri, dcd, which differs from the order in which a
    // mask store sets them.
    std::vector<std::string> names;
    for (const auto& [name, output] : vorsk.lines)
        if (output || !outputs_only)
            names.push_back(name);
    return names;
}

std::map<std::string, std::string> files_of_lines()
{
    std::map<std::string, std::string> files;
    for (const auto& f : vorsk.line_files())
        files[f.line] = f.name;
    return files;
}

// These three are built from vorsk at start-up, so they must stay below it in this source: objects
// of one translation unit are initialised from top to bottom.
const std::vector<std::string> all_lines = line_names(false);
const std::vector<std::string> outputs = line_names(true);
const std::map<std::string, std::string> file_of = files_of_lines();

// Builds one spec per name, in the order given. A name in active_low that is not in names has no
// effect, and without the second argument no line is active-low.
std::vector<LineSpec> lines(const std::vector<std::string>& names,
                            const std::vector<std::string>& active_low = {})
{
    std::vector<LineSpec> specs;
    for (const auto& n : names)
        specs.push_back(
            {n, std::find(active_low.begin(), active_low.end(), n) != active_low.end()});
    return specs;
}

// Holds the board for one test. The helpers dereference board, so a test must call bind() or
// create the board itself before it uses them.
class VorskTest : public KernelTest {
protected:
    // Every line present; CTS, RI and RTS active-low.
    void bind(const std::vector<LineSpec>& specs = lines(all_lines, {"cts", "ri", "rts"}))
    {
        board = std::make_unique<LineBoard>("vorsk", "velkrant,vorsk_mkII", specs);
        // The device is there before the module loads, so loading alone must bind it, which the
        // last assertion confirms.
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

    // Empty until a test fills it, which lets some tests prepare the chip or a failing request
    // before they plug the board.
    std::unique_ptr<LineBoard> board;
};

// A zero-length write returns 0 with no log entry, whereas a lone newline does reach the parser
// and gives -EINVAL in the rejection test below.
TEST_F(VorskTest, EmptyMaskWriteNeverReachesTheStore)
{
    bind();
    board->mark();
    host::klog_clear();
    EXPECT_EQ(write("serial_control_lines", ""), 0);
    EXPECT_THAT(board->sets(), IsEmpty());
    EXPECT_THAT(host::klog(), IsEmpty());
}

TEST_F(VorskTest, BoardWithoutLinesShowsAnEmptyMaskAndTakesMaskStoresSilently)
{
    bind({});
    EXPECT_EQ(read("serial_control_lines").data, "0000");
    host::klog_clear();
    // The store still reports all 3 characters as taken although there is no line to set.
    EXPECT_EQ(write("serial_control_lines", "1e6"), 3);
    EXPECT_THAT(host::klog(), IsEmpty());
    EXPECT_EQ(read("serial_control_lines").data, "0000");
}

// The bits have the values of the TIOCM constants: DTR 0x002, RTS 0x004, CTS 0x020, DCD 0x040, RI
// 0x080, DSR 0x100. So RTS with RI gives 0x004 + 0x080 = "0084", and all six give "01E6".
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
        // Each case sets all nine lines, on or off, so nothing carries over from the case before.
        // Outputs go through their own files, while inputs have to be driven from the board's
        // side.
        for (const auto& line : all_lines) {
            const bool on = std::find(c.on.begin(), c.on.end(), line) != c.on.end();
            if (std::find(outputs.begin(), outputs.end(), line) != outputs.end())
                write(file_of.at(line), on ? "assert" : "deassert");
            else
                board->drive(line, on);
        }
        const auto r = read("serial_control_lines");
        // Four digits and no newline.
        EXPECT_EQ(r.ret, 4);
        EXPECT_EQ(r.data, c.shown);
    }
}

// The text is a signed 32-bit hex number, and every store sets all four outputs, changed or not.
// "6" holds just the two input bits, so the outputs go to 0. "-1" has every bit set; "-80000000"
// has only bit 31, which belongs to no line. "7fffffc0" lacks 0x20, so CTS alone stays off.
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
        // The count includes the prefix, the sign and the one newline that may end the text.
        EXPECT_EQ(write("serial_control_lines", c.text), static_cast<long>(c.text.size()))
            << c.text;
        EXPECT_THAT(board->sets(), ElementsAreArray(c.sets)) << c.text;
    }
}

// "80000000" is one above the largest signed 32-bit value, although its negative is accepted
// above. A second newline, a space anywhere or a prefix without digits also makes the text
// invalid.
TEST_F(VorskTest, MaskStoreRejectsTextThatIsNotOneHexNumber)
{
    bind();
    // Sets all four outputs first, so that the final read can show that no rejected text changed
    // them.
    write("serial_control_lines", "1e0");
    for (const std::string text : {"80000000", "ffffffff", "100000000", "\n", "0x", "0x\n", "1 0",
                                   "20 ", " 20", "1g", "20\n\n", "--1", "+-1", "0x-1", "twenty"}) {
        host::klog_clear();
        board->mark();
        EXPECT_EQ(write("serial_control_lines", text), -EINVAL) << text;
        EXPECT_THAT(board->sets(), IsEmpty()) << text;
        // The message repeats the text unchanged, including its newlines, and adds none at the
        // end.
        EXPECT_THAT(device_log(dev()),
                    ElementsAre("err: VX2: Unable to convert " + text + " to a control line mask"));
    }
    EXPECT_EQ(read("serial_control_lines").data, "01E0");
}

// With CTS and RI alone present, storing 1e0 sets those two and reads back as 0x20 + 0x80 =
// "00A0". The absent DSR and DCD cause neither an error nor a log line.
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

// A negative error code is nonzero, so taken as a level it would show the line as asserted. One
// failing line makes the whole mask read fail, and each of the two reads logs its own message.
TEST_F(VorskTest, FailedLineReadIsReportedNotShownAsAsserted)
{
    bind();
    board->chip().fail_reads(board->offset("cts"), -EIO);
    host::klog_clear();
    EXPECT_EQ(read("serial_cts").ret, -EIO);
    EXPECT_EQ(read("serial_control_lines").ret, -EIO);
    EXPECT_THAT(device_log(dev()), ElementsAre("err: cts: unable to read line: -5\n",
                                               "err: cts: unable to read line: -5\n"));
    // An error of 0 ends the simulated failure, and the line reads normally again without a new
    // binding.
    board->chip().fail_reads(board->offset("cts"), 0);
    EXPECT_EQ(read("serial_cts").data, "deasserted");
}

// The mask file reads one sample per open too, as the line files do (the
// shared suite's OneOpenOfALineFileReadsOneSample): the rest of the first
// text, whatever the lines did meanwhile, until a seek back to 0.
TEST_F(VorskTest, OneOpenReadsOneSampleOfTheLines)
{
    struct Case {
        const char* file;
        const char* before;  // written first
        const char* after;   // written between the first two reads
        const char* first;   // read(2)
        const char* rest;    // read(100) after the second write
        const char* whole;   // read(100) after seeking back to 0
    };
    const Case cases[] = {
        {"serial_control_lines", "0", "1e0", "00", "00", "01E0"},
    };
    bind();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_GT(write(c.file, c.before), 0);
        host::SysfsFile file(dev(), c.file, O_RDONLY);
        ASSERT_EQ(file.open_error(), 0);
        // This read takes the sample "0000" and consumes half of it. After the store the rest must
        // still be "00"; a fresh sample would give "E0", the end of "01E0".
        EXPECT_EQ(file.read(2).data, c.first);
        ASSERT_GT(write(c.file, c.after), 0);
        EXPECT_EQ(file.read(100).data, c.rest);
        EXPECT_EQ(file.read(100).ret, 0);
        // Going back to offset 0 makes the next read take a new sample.
        file.seek(0);
        EXPECT_EQ(file.read(100).data, c.whole);
    }
    // cat reads on to end of file: a shorter word shown meanwhile cuts nothing.
    ASSERT_GT(write("serial_dsr", "assert"), 0);
    host::SysfsFile cat(dev(), "serial_dsr", O_RDONLY);
    EXPECT_EQ(cat.read(5).data, "asser");
    ASSERT_GT(write("serial_dsr", "deassert"), 0);
    // The rest of "asserted" is "ted", whereas "deasserted" read from offset 5 would give "erted".
    EXPECT_EQ(cat.read(4096).data, "ted");
    EXPECT_EQ(cat.read(4096).ret, 0);
}

// Runs a task on a thread of its own and holds it right after its n-th
// line read (or set), until resumed: the test acts on the lines meanwhile
// from its own thread, as another task would between two of the handler's
// line accesses.
class HeldTask {
public:
    HeldTask(bool sets, int nth, std::function<void()> task)
    {
        host::set_gpio_access_hook([this, sets, nth](const host::GpioAccess& access) {
            if (access.write != sets)
                return;
            std::unique_lock lock(mutex_);
            if (++seen_ != nth)
                return;
            held_at_ = access.consumer;
            changed_.notify_all();
            changed_.wait(lock, [this] { return resumed_; });
        });
        thread_ = std::thread([this, task = std::move(task)] {
            task();
            std::lock_guard lock(mutex_);
            done_ = true;
            changed_.notify_all();
        });
    }
    HeldTask(const HeldTask&) = delete;
    HeldTask& operator=(const HeldTask&) = delete;
    ~HeldTask()
    {
        resume();
        thread_.join();
        host::set_gpio_access_hook({});
    }

    // The line it is held at, once it is there; empty when the task ended
    // without that access.
    std::string held_at()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [this] { return !held_at_.empty() || done_; });
        return held_at_;
    }

    void resume()
    {
        std::lock_guard lock(mutex_);
        resumed_ = true;
        changed_.notify_all();
    }

    // What f returns, run from another task while this one is held; an f
    // that waits for the held task instead fails the test, and the task is
    // let go so that f can end.
    template <typename F>
    auto meanwhile(F f)
    {
        auto result = std::async(std::launch::async, std::move(f));
        if (result.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "waited for the held task at " << held_at_;
            resume();
        }
        return result.get();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int seen_ = 0;
    std::string held_at_;
    bool resumed_ = false;
    bool done_ = false;
    std::thread thread_;
};

// What a mask read may show while a store from one mask to another runs:
// each line the store changes as it was or as it is after, in any
// combination, and every other bit as it is.
bool mask_between(const std::string& shown, const std::string& before, const std::string& after)
{
    const unsigned long was = std::stoul(before, nullptr, 16);
    const unsigned long changed = was ^ std::stoul(after, nullptr, 16);
    return shown.size() == 4 && ((std::stoul(shown, nullptr, 16) ^ was) & ~changed) == 0;
}

// The store from A0 (CTS and RI) to 140 (DSR and DCD) changes every output;
// DTR, an input, stays at 1 and RTS at 0.
constexpr const char* mask_a = "a0";
constexpr const char* mask_b = "140";
constexpr const char* shown_a = "00A2";
constexpr const char* shown_b = "0142";

// Where a handler is held: after this many of its line sets (or reads), the
// line of the last one ("" when the handler ended first), and what the mask
// shows for it.
struct HeldStep {
    int accesses;
    const char* line;
    const char* shown;
};

// A mask store sets its lines one after the other with nothing held: a read
// between two of those sets shows the lines set so far and the others as
// they were.
TEST_F(VorskTest, MaskReadDuringAStoreShowsTheLinesSetSoFar)
{
    const HeldStep steps[] = {
        {1, "cts", "0082"}, {2, "dsr", "0182"}, {3, "dcd", "01C2"},
        {4, "ri", "0142"},  {5, "", shown_b},
    };
    bind();
    board->drive("dtr", true);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.accesses);
        ASSERT_EQ(write("serial_control_lines", mask_a), 2);
        ASSERT_EQ(read("serial_control_lines").data, shown_a);
        long stored = 0;
        {
            HeldTask store(true, step.accesses,
                           [&] { stored = write("serial_control_lines", mask_b); });
            ASSERT_EQ(store.held_at(), step.line);
            const std::string shown =
                store.meanwhile([this] { return read("serial_control_lines").data; });
            EXPECT_EQ(shown, step.shown);
            EXPECT_TRUE(mask_between(shown, shown_a, shown_b)) << shown;
        }
        EXPECT_EQ(stored, 3);
        EXPECT_EQ(read("serial_control_lines").data, shown_b);
    }
}

// A mask read takes its lines one after the other too: a store between two
// of those reads leaves the lines read so far shown as they were and the
// rest as the store set them, in an order the store never passes through.
TEST_F(VorskTest, MaskStoreDuringAReadShowsEachLineBeforeOrAfterIt)
{
    // The show reads cts, rts, dtr, dsr, dcd, ri.
    const HeldStep steps[] = {
        {1, "cts", "0162"}, {2, "rts", "0162"}, {3, "dtr", "0162"}, {4, "dsr", "0062"},
        {5, "dcd", "0022"}, {6, "ri", shown_a}, {7, "", shown_a},
    };
    bind();
    board->drive("dtr", true);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.accesses);
        ASSERT_EQ(write("serial_control_lines", mask_a), 2);
        std::string shown;
        {
            HeldTask show(false, step.accesses, [&] { shown = read("serial_control_lines").data; });
            ASSERT_EQ(show.held_at(), step.line);
            EXPECT_EQ(show.meanwhile([this] { return write("serial_control_lines", mask_b); }), 3);
        }
        EXPECT_TRUE(mask_between(shown, shown_a, shown_b)) << shown;
        EXPECT_EQ(shown, step.shown);
        EXPECT_EQ(read("serial_control_lines").data, shown_b);
    }
}

TEST_F(VorskTest, UnbindDeassertsOutputsInRemoveOrderAndRebindStartsAtZero)
{
    bind();
    // All outputs are on before the unbind, so the zeros below come from the removal.
    EXPECT_EQ(write("serial_control_lines", "1e0"), 3);
    board->mark();
    ASSERT_EQ(host::unbind_device(dev()), 0);
    EXPECT_THAT(board->sets(), ElementsAre("dcd=0", "ri=0", "dsr=0", "cts=0"));
    EXPECT_THAT(host::sysfs_files(dev()), IsEmpty());
    // Inputs must be released as well, though the removal sets no level on them.
    for (const auto& line : all_lines)
        EXPECT_FALSE(board->chip().is_requested(board->offset(line))) << line;
    for (const auto& out : outputs)
        EXPECT_FALSE(board->logical(out)) << out;
    // The driver must have given back all its memory by this point, before the new binding
    // allocates again.
    EXPECT_EQ(host::memory_stats().live_blocks, 0u);

    ASSERT_EQ(host::bind_device(dev(), "vorsk_mkII"), 0);
    // One for each entry in the files list of the description.
    EXPECT_EQ(host::sysfs_files(dev()).size(), 10u);
    EXPECT_EQ(read("serial_control_lines").data, "0000");
}

// A missing controller does not fail the probe. The line is looked up while binding, so it stays
// "unknown" after the controller registers, until an unbind and a new bind.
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
    // Must come before the module loads, because the probe is what requests the line. The store
    // then gives the -EIO of an absent line, not the -EBUSY of the request, and DCD still works.
    host::fail_gpio_request("dsr", -EBUSY);
    board->plug();
    ASSERT_EQ(host::load_module("vorskMkII"), 0);
    EXPECT_EQ(read("serial_dsr").data, "unknown");
    EXPECT_EQ(write("serial_dsr", "assert"), -EIO);
    EXPECT_EQ(read("serial_dcd").data, "deasserted");
}

// The module is loaded and unbound first, so that the count of allocations starts with the new
// binding: the record is 1, remote_int 2, serial_n_invalid 3. The log must hold the two usual
// probe messages and nothing about the failure.
TEST_F(VorskTest, LineWhoseAllocationFailsIsAbsentAndTheProbeGoesOn)
{
    board = std::make_unique<LineBoard>("vorsk", "velkrant,vorsk_mkII", lines(all_lines));
    board->plug();
    ASSERT_EQ(host::load_module("vorskMkII"), 0);
    ASSERT_EQ(host::unbind_device(dev()), 0);
    host::klog_clear();
    // The record is the first allocation, and each line's the next: the
    // third is serial_n_invalid's.
    host::fail_allocation(3);
    EXPECT_EQ(host::bind_device(dev(), "vorsk_mkII"), 0);
    EXPECT_THAT(device_log(dev()), ElementsAre("info: Probing VorskMkII V0.0.5\n",
                                               "info: VorskMkII controller created\n"));
    EXPECT_EQ(read("serial_n_invalid").data, "unknown");
    EXPECT_EQ(read("remote_int").data, "deasserted");
}

}  // namespace
