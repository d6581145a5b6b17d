// What every control-line board driver does with its lines and files,
// checked through the simulated sysfs files and GPIO lines.
#include "line_driver_suite.hpp"

#include <algorithm>
#include <fcntl.h>

#include <cerrno>
#include <cctype>
#include <functional>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Holds a driver to its description: the tests bind it to a simulated board, act through sysfs
// files or pins, and compare the answers, GPIO sets and kernel log with what desc() gives. The
// fixture's read and write go through its board member, so that member has to be filled, by
// bind_full or make_board, before they are used. Sets and log records pile up on shared records,
// so tests that compare them first call mark() or klog_clear() to drop what their own setup
// caused. The helpers in the unnamed namespace filter those records and build the texts that a
// store must refuse.
void PrintTo(const LineDriver* desc, std::ostream* os)
{
    *os << desc->module;
}

// The module name becomes the last part of the test's name, so it has to be unique in its
// instantiation and made of letters, digits and underscores, as googletest requires.
std::string line_driver_name(const ::testing::TestParamInfo<const LineDriver*>& info)
{
    return info.param->module;
}

// The compatible string is what ties the node to the driver under test; the node name is free, so
// a test can hold several boards at once under different names.
std::unique_ptr<LineBoard> LineDriverTest::make_board(const std::string& node_name,
                                                      const std::vector<LineSpec>& lines) const
{
    return std::make_unique<LineBoard>(node_name, desc().compatible, lines);
}

// For the first board the device is there before the driver is loaded; for a later one the driver
// is already loaded and plugging alone has to bind it. An ASSERT that fails here leaves this
// function but not the caller, which runs on with a failed test.
void LineDriverTest::bind(LineBoard& b)
{
    b.plug();
    if (!host::module_loaded(desc().module)) {
        ASSERT_EQ(host::load_module(desc().module), 0);
    }
    ASSERT_EQ(host::bound_driver(b.dev()), desc().driver);
}

void LineDriverTest::bind_full()
{
    std::vector<LineSpec> lines = all_lines(false);
    for (std::size_t i = 1; i < lines.size(); i += 2)
        lines[i].active_low = true;
    board = make_board("board", lines);
    bind(*board);
}

// Keeps probe order, which bind_full relies on when it picks every second entry.
std::vector<LineSpec> LineDriverTest::all_lines(bool active_low) const
{
    std::vector<LineSpec> lines;
    for (const auto& l : desc().lines)
        lines.push_back({l.con_id, active_low});
    return lines;
}

std::vector<std::string> LineDriverTest::outputs() const
{
    return desc().outputs();
}

namespace {

// The sets of one line among "con_id=value" entries.
std::vector<std::string> sets_of(const std::vector<std::string>& sets, const std::string& con_id)
{
    std::vector<std::string> out;
    for (const auto& s : sets) {
        // The "=" belongs to the prefix: for "rf_power" it finds "rf_power=1" but passes over
        // "rf_power_drain=1".
        if (s.rfind(con_id + "=", 0) == 0)
            out.push_back(s);
    }
    return out;
}

// Connection names in the order the board's lines were requested.
std::vector<std::string> requests(const LineBoard& board)
{
    std::vector<std::string> out;
    for (const auto& e : host::gpio_events()) {
        // The event record is shared by the chips of all boards, so requests are picked by this
        // board's chip label. The consumer name of a request is what gets compared with the
        // connection names.
        if (e.kind == host::GpioEvent::Kind::request && e.chip == board.chip().label())
            out.push_back(e.consumer);
    }
    return out;
}

std::string swap_case(std::string s)
{
    // The casts to unsigned char matter: the character functions are undefined for negative
    // values, which a plain char can hold.
    for (auto& c : s)
        c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                  ? std::tolower(static_cast<unsigned char>(c))
                                  : std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "Assert" from "assert" or "ASSERT".
std::string capitalised(std::string s)
{
    // Lowering the whole word first gives the same result for both cases of a word, and one that
    // differs from either.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// Texts that a line file must refuse: the other case, either family's
// other words, the shown words, and its own words with anything but one
// trailing newline.
std::vector<std::string> refused_texts(const LineWords& w)
{
    // For the store word "enable" shown as "enabled" this gives "ENABLE", "Enable", "enable\r\n",
    // "enabled", "enabl" and so on. It counts on the shown words differing from the store words;
    // if they were equal, the list would hold a text that the file takes.
    std::vector<std::string> texts = {
        swap_case(w.on),
        swap_case(w.off) + "\n",
        capitalised(w.on),
        w.on + "\r\n",
        w.on + "\n\n",
        " " + w.on,
        w.on + " ",
        "\n" + w.on,
        w.shown_on,
        w.shown_off,
        w.on.substr(0, w.on.size() - 1),
        "\n",
        "1",
        "0",
    };
    // A file's own two words are left out here, since they are the accepted ones. An
    // "enable"/"disable" file gets the four assert words added, an "assert"/"deassert" file the
    // upper-case pair and the enable pair.
    for (const std::string other :
         {"assert", "deassert", "ASSERT", "DEASSERT", "enable", "disable"}) {
        if (other != w.on && other != w.off)
            texts.push_back(other);
    }
    return texts;
}

}  // namespace

TEST_P(LineDriverTest, BindsWithItsFilesInOrderAndLogsBannerAndCreated)
{
    bind_full();
    std::vector<std::string> names;
    for (const auto& f : desc().files) {
        names.push_back(f.name);
        EXPECT_EQ(host::sysfs_mode(board->dev(), f.name), f.mode) << f.name;
    }
    // Compares order as well as names, so an attribute that moved in the list fails just like a
    // missing one.
    EXPECT_THAT(host::sysfs_files(board->dev()), ElementsAreArray(names));
    // These must be the device's only two records: a warning during a good probe fails the test.
    EXPECT_THAT(device_log(board->dev()),
                ElementsAre("info: " + desc().banner, "info: " + desc().created));
    // The banner has to be the very first record in the log. "board" is the node name that
    // bind_full gives.
    EXPECT_EQ(host::klog().front().line(), desc().driver + " board: " + desc().banner);
}

TEST_P(LineDriverTest, RequestsEveryLineInProbeOrderWithItsDirection)
{
    bind_full();
    std::vector<std::string> order;
    for (const auto& [con_id, output] : desc().lines) {
        order.push_back(con_id);
        EXPECT_TRUE(board->chip().is_requested(board->offset(con_id))) << con_id;
        EXPECT_EQ(board->chip().is_output(board->offset(con_id)), output) << con_id;
        // An output has to come up at logical 0. For the active-low ones this means a high pin,
        // which is why the logical value is checked and not the level.
        if (output) {
            EXPECT_FALSE(board->logical(con_id)) << con_id;
        }
    }
    EXPECT_THAT(requests(*board), ElementsAreArray(order));
    for (const auto& f : desc().line_files()) {
        // The same idle state seen from sysfs: before any store, a writable file shows its off
        // word.
        if (f.writable()) {
            EXPECT_EQ(read(f.name).data, f.words.shown_off) << f.name;
        }
    }
}

TEST_P(LineDriverTest, LineFilesShowTheLogicalWordWithoutNewline)
{
    bind_full();
    for (const auto& f : desc().line_files()) {
        // On, off and on again covers a change in both directions, so a file that sticks at one
        // word fails.
        for (const bool on : {true, false, true}) {
            if (f.writable()) {
                ASSERT_GT(write(f.name, on ? f.words.on : f.words.off), 0) << f.name;
            } else
                board->drive(f.line, on);
            const std::string& word = on ? f.words.shown_on : f.words.shown_off;
            const auto r = read(f.name);
            // The length is compared too; a trailing newline would make it one larger than the
            // word.
            EXPECT_EQ(r.ret, static_cast<long>(word.size())) << f.name;
            EXPECT_EQ(r.data, word) << f.name;
        }
    }
}

// One open of a line file reads one sample: a reader that takes the word
// in pieces gets the rest of that word, though the line changed between
// the pieces; only a seek back to 0 samples the line again.
TEST_P(LineDriverTest, OneOpenOfALineFileReadsOneSample)
{
    bind_full();
    for (const auto& f : desc().line_files()) {
        SCOPED_TRACE(f.name);
        // A helper for both kinds of file: outputs are changed by a store, inputs from outside.
        // The ASSERT leaves just this lambda, so the test goes on after a failure.
        const auto set = [&](bool on) {
            if (f.writable())
                ASSERT_GT(write(f.name, on ? f.words.on : f.words.off), 0);
            else
                board->drive(f.line, on);
        };
        set(false);
        host::SysfsFile file(board->dev(), f.name, O_RDONLY);
        ASSERT_EQ(file.open_error(), 0);
        // With "disabled" as the off word this takes "di". The line then goes on, yet the next
        // read must give "sabled", not the tail of "enabled".
        EXPECT_EQ(file.read(2).data, f.words.shown_off.substr(0, 2));
        set(true);
        EXPECT_EQ(file.read(100).data, f.words.shown_off.substr(2));
        // The sample is used up, so the read reports end of file instead of starting a new word.
        EXPECT_EQ(file.read(100).ret, 0);
        file.seek(0);
        EXPECT_EQ(file.read(100).data, f.words.shown_on);
    }
}

TEST_P(LineDriverTest, PolarityFollowsTheActiveLowFlagOfEachLine)
{
    // Both boards are bound at once to one driver, which also shows that their lines are kept
    // apart. The fixture's board stays empty here, so the test calls the host functions directly
    // instead of read and write.
    auto high = make_board("high", all_lines(false));
    auto low = make_board("low", all_lines(true));
    bind(*high);
    bind(*low);
    for (const auto& f : desc().line_files()) {
        for (const bool on : {true, false}) {
            const std::string& shown = on ? f.words.shown_on : f.words.shown_off;
            const std::string& other = on ? f.words.shown_off : f.words.shown_on;
            if (f.writable()) {
                // The word sets the logical value; the level follows the flag.
                for (auto* b : {high.get(), low.get()})
                    host::sysfs_write(b->dev(), f.name, on ? f.words.on : f.words.off);
                // For the on word the plain pin is at 1 and the active-low pin at 0, while both
                // files read back the same word.
                EXPECT_EQ(high->chip().level(high->offset(f.line)), on) << f.name;
                EXPECT_EQ(low->chip().level(low->offset(f.line)), !on) << f.name;
                EXPECT_EQ(host::sysfs_read(high->dev(), f.name).data, shown) << f.name;
                EXPECT_EQ(host::sysfs_read(low->dev(), f.name).data, shown) << f.name;
            } else {
                // The same level on both pins reads as opposite words.
                high->chip().drive(high->offset(f.line), on);
                low->chip().drive(low->offset(f.line), on);
                EXPECT_EQ(host::sysfs_read(high->dev(), f.name).data, shown) << f.name;
                EXPECT_EQ(host::sysfs_read(low->dev(), f.name).data, other) << f.name;
            }
        }
    }
}

TEST_P(LineDriverTest, StoresTakeTheirTwoWordsWithAtMostOneNewline)
{
    bind_full();
    for (const auto& f : desc().line_files()) {
        if (!f.writable())
            continue;
        // Each text with the logical value it must leave on the line.
        const std::vector<std::pair<std::string, int>> accepted = {
            {f.words.on, 1}, {f.words.on + "\n", 1}, {f.words.off, 0}, {f.words.off + "\n", 0}};
        // Starts from both states, so a store that does nothing cannot pass because the line
        // already had the wanted value.
        for (const bool before : {false, true}) {
            for (const auto& [text, value] : accepted) {
                write(f.name, before ? f.words.on : f.words.off);
                host::klog_clear();
                // The whole text counts as taken, newline included: "enable\n" returns 7.
                EXPECT_EQ(write(f.name, text), static_cast<long>(text.size()))
                    << f.name << " <- " << text;
                EXPECT_EQ(board->logical(f.line), value == 1) << f.name << " <- " << text;
                EXPECT_THAT(host::klog(), IsEmpty()) << f.name << " <- " << text;
            }
            for (const auto& text : refused_texts(f.words)) {
                write(f.name, before ? f.words.on : f.words.off);
                host::klog_clear();
                // Marked after the preparing write, whose own sets would otherwise show up in the
                // check that a refused text sets nothing.
                board->mark();
                EXPECT_EQ(write(f.name, text), -EINVAL) << f.name << " <- " << text;
                EXPECT_THAT(board->sets(), IsEmpty()) << f.name << " <- " << text;
                EXPECT_EQ(board->logical(f.line), before) << f.name << " <- " << text;
                // Exactly one error, carrying the text as it was written, with its blanks and
                // newlines.
                EXPECT_THAT(device_log(board->dev()), ElementsAre("err: " + f.invalid(text)))
                    << f.name << " <- " << text;
            }
        }
    }
}

TEST_P(LineDriverTest, RepeatedStoreWritesTheLineAgain)
{
    bind_full();
    for (const auto& f : desc().line_files()) {
        if (!f.writable())
            continue;
        board->mark();
        EXPECT_EQ(write(f.name, f.words.on + "\n"), static_cast<long>(f.words.on.size() + 1));
        EXPECT_EQ(write(f.name, f.words.on), static_cast<long>(f.words.on.size()));
        // Filtered to the file's own line, because a store may set another one too, as the power
        // pair does. Two sets to 1 in a row show that the driver does not skip a value that is
        // already there.
        EXPECT_THAT(sets_of(board->sets(), f.line), ElementsAre(f.line + "=1", f.line + "=1"))
            << f.name;
    }
}

TEST_P(LineDriverTest, EmptyWriteNeverReachesTheStore)
{
    bind_full();
    board->mark();
    host::klog_clear();
    for (const auto& f : desc().line_files()) {
        if (f.writable()) {
            // Zero is the answer to a write of no bytes; a text that reached the store and was not
            // a word would give -EINVAL and an error record.
            EXPECT_EQ(write(f.name, ""), 0) << f.name;
        }
    }
    EXPECT_THAT(board->sets(), IsEmpty());
    EXPECT_THAT(host::klog(), IsEmpty());
}

TEST_P(LineDriverTest, ReadOnlyFilesCannotBeOpenedForWriting)
{
    bind_full();
    for (const auto& f : desc().files) {
        // Chosen by mode and not by store kind, so files that show no line are covered as well.
        if (f.mode != 0444)
            continue;
        const std::string& name = f.name;
        host::SysfsFile file(board->dev(), name, O_WRONLY);
        EXPECT_EQ(file.open_error(), -EACCES) << name;
        // Words in both cases are tried, so the refusal comes from the file's mode and not from
        // the word.
        EXPECT_EQ(write(name, "ASSERT"), -EACCES) << name;
        EXPECT_EQ(write(name, "assert"), -EACCES) << name;
    }
}

TEST_P(LineDriverTest, BoardWithoutLinesBindsAndReportsEveryLineAbsent)
{
    board = make_board("board", {});
    bind(*board);
    board->mark();
    for (const auto& f : desc().line_files()) {
        const auto r = read(f.name);
        // 7 is the length of "unknown", again without a newline.
        EXPECT_EQ(r.ret, 7) << f.name;
        EXPECT_EQ(r.data, "unknown") << f.name;
        if (!f.writable())
            continue;
        host::klog_clear();
        EXPECT_EQ(write(f.name, f.words.on), desc().absent_error) << f.name;
        EXPECT_EQ(write(f.name, f.words.off + "\n"), desc().absent_error) << f.name;
        // The word is judged first: a wrong one is invalid input even here.
        const std::string wrong = swap_case(f.words.on) + "\n";
        EXPECT_EQ(write(f.name, wrong), -EINVAL) << f.name;
        // One record for each of the three writes, in their order; the on and the off word have
        // messages of their own.
        EXPECT_THAT(device_log(board->dev()),
                    ElementsAre("err: " + f.absent(true), "err: " + f.absent(false),
                                "err: " + f.invalid(wrong)))
            << f.name;
    }
    EXPECT_THAT(board->sets(), IsEmpty());
}

TEST_P(LineDriverTest, EachLineMissingAloneLeavesTheOthersWorking)
{
    // The boards stay bound side by side to the end of the test.
    std::vector<std::unique_ptr<LineBoard>> boards;
    // One board is built for each line file, with that file's line left out.
    for (const auto& missing : desc().line_files()) {
        std::vector<LineSpec> lines;
        for (const auto& l : all_lines(false)) {
            if (l.con_id != missing.line)
                lines.push_back(l);
        }
        // The number of boards kept so far makes the node names differ: board0, board1 and so on.
        board = make_board("board" + std::to_string(boards.size()), lines);
        bind(*board);
        host::klog_clear();
        EXPECT_EQ(read(missing.name).data, "unknown") << missing.name;
        if (missing.writable()) {
            EXPECT_EQ(write(missing.name, missing.words.on), desc().absent_error) << missing.name;
            EXPECT_THAT(device_log(board->dev()), ElementsAre("err: " + missing.absent(true)));
        }
        for (const auto& other : desc().line_files()) {
            // Another file may show the same line, and that one is absent as well.
            if (other.line == missing.line)
                continue;
            if (other.writable()) {
                EXPECT_EQ(write(other.name, other.words.on),
                          static_cast<long>(other.words.on.size()))
                    << missing.name << ": " << other.name;
            }
            // An input's level is not set here, so the test can ask no more than that the line is
            // known.
            EXPECT_NE(read(other.name).data, "unknown") << missing.name << ": " << other.name;
        }
        // Empties the fixture's board; the next round fills it before read or write is used again.
        boards.push_back(std::move(board));
    }
}

TEST_P(LineDriverTest, UnbindSetsTheOutputsToZeroInRemoveOrder)
{
    bind_full();
    // Turns the writable lines on first, so that the zeros after unbinding are a real change.
    for (const auto& f : desc().line_files()) {
        if (f.writable()) {
            ASSERT_GT(write(f.name, f.words.on), 0) << f.name;
        }
    }
    board->mark();
    ASSERT_EQ(host::unbind_device(board->dev()), 0);
    std::vector<std::string> expected;
    for (const auto& out : desc().remove_order)
        expected.push_back(out + "=0");
    // The full list in order, including outputs without a file of their own; a set too many or too
    // few fails.
    EXPECT_THAT(board->sets(), ElementsAreArray(expected));
    EXPECT_THAT(host::sysfs_files(board->dev()), IsEmpty());
    for (const auto& out : outputs())
        EXPECT_FALSE(board->logical(out)) << out;
    for (const auto& [con_id, output] : desc().lines)
        EXPECT_FALSE(board->chip().is_requested(board->offset(con_id))) << con_id;
    // Both counts have to be back at zero: the unbound driver may hold no line and no memory.
    EXPECT_EQ(host::gpio_descriptors_live(), 0);
    EXPECT_EQ(host::memory_stats().live_blocks, 0u);

    // A second bind must start from the off state again and not bring back the words stored
    // before.
    ASSERT_EQ(host::bind_device(board->dev(), desc().driver), 0);
    EXPECT_EQ(host::sysfs_files(board->dev()).size(), desc().files.size());
    for (const auto& f : desc().line_files()) {
        if (f.writable()) {
            EXPECT_EQ(read(f.name).data, f.words.shown_off) << f.name;
        }
    }
}

TEST_P(LineDriverTest, FailedProbeLeavesNothingBoundAndNothingHeld)
{
    // The probe returns the group-creation error itself, whatever it is.
    struct Case {
        const char* name;
        std::function<void()> arm;
        int error;
        std::vector<std::string> after_banner;
    };
    // The banner comes before both kinds of failure, so it is expected in each case. A failed
    // allocation adds no message; a failed group creation adds one.
    const Case cases[] = {
        {"record allocation", [] { host::fail_allocation(1); }, -ENOMEM, {}},
        {"group creation, no memory",
         [] { host::fail_group_creation(-ENOMEM); },
         -ENOMEM,
         {"err: Failed to create sysfs entries"}},
        {"group creation, name taken",
         [] { host::fail_group_creation(-EEXIST); },
         -EEXIST,
         {"err: Failed to create sysfs entries"}},
    };
    bind_full();
    // The full bind loaded the module and plugged the board; unbinding leaves both in place, so
    // each case can run a probe by itself.
    ASSERT_EQ(host::unbind_device(board->dev()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::klog_clear();
        // Armed right before the probe, so that the fault meets the probe and not the setup.
        c.arm();
        EXPECT_EQ(host::bind_device(board->dev(), desc().driver), c.error);
        std::vector<std::string> log = {"info: " + desc().banner};
        log.insert(log.end(), c.after_banner.begin(), c.after_banner.end());
        EXPECT_THAT(device_log(board->dev()), ElementsAreArray(log));
        EXPECT_EQ(host::bound_driver(board->dev()), "");
        EXPECT_THAT(host::sysfs_files(board->dev()), IsEmpty());
        EXPECT_EQ(host::gpio_descriptors_live(), 0);
        EXPECT_EQ(host::memory_stats().live_blocks, 0u);
    }
}

TEST_P(LineDriverTest, ModuleCarriesItsInformationAndUnloadDeassertsTheOutputs)
{
    bind_full();
    const auto info = host::module_info(desc().module);
    EXPECT_EQ(info.tag("license"), "GPL");
    EXPECT_EQ(info.tag("description"), desc().description);
    // The first alias matches a node whose compatible list is this string alone, the second one
    // with further strings after it. N and T stand for the node's name and type, which may be
    // anything.
    EXPECT_THAT(info.aliases,
                ElementsAre("of:N*T*C" + desc().compatible, "of:N*T*C" + desc().compatible + "C*"));
    for (const auto& f : desc().line_files()) {
        if (f.writable())
            write(f.name, f.words.on);
    }
    // Unloading has to unbind the device that is still bound, and with that set its outputs to 0.
    host::unload_module(desc().module);
    EXPECT_EQ(host::bound_driver(board->dev()), "");
    for (const auto& out : outputs())
        EXPECT_FALSE(board->logical(out)) << out;
    EXPECT_EQ(host::memory_stats().live_blocks, 0u);
    // The board is still plugged, so loading the module again must find and bind it.
    ASSERT_EQ(host::load_module(desc().module), 0);
    EXPECT_EQ(host::bound_driver(board->dev()), desc().driver);
}
