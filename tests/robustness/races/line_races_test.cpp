// Races on one control-line driver, meant for ThreadSanitizer: readers and
// writers on every file while another task unbinds and binds the device
// again and again, and concurrent power stores. Every read in one call must
// give one of the file's words (a read on to end of file may join a word
// and the tail of a longer one: the line files show on every read() call),
// every write the result its word gives or the error of
// a file that is gone; while unbound every output is at logical 0 and no
// line is held; rf_power and rf_power_drain are never both at logical 1.
// Then, with one store held inside its line write: the other handlers run
// meanwhile, a second power store waits, and remove waits for it before
// it writes a line; and the files appear only once the record is there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exercise.hpp"
#include "figures.hpp"
#include "findings.hpp"
#include "held_access.hpp"
#include "host/sysfs.hpp"
#include "host/kernel.hpp"
#include "line_driver.hpp"
#include "line_history.hpp"
#include "oracles.hpp"
#include "test_board.hpp"

extern "C" {
#include <linux/device.h>
}

using ::testing::IsEmpty;

namespace {

using namespace robustness;

const LineDriver& driver()
{
    return line_driver(ROBUSTNESS_MODULE);
}

bool gone(long ret)
{
    return ret == -ENOENT || ret == -ENODEV;
}

// What a reader that reads on to end of file may get from a line file
// whose line changes between its read() calls: the first sample's word,
// then the second's beyond that length, if the second is longer.
bool joined_words(const std::string& data, const std::string& first, const std::string& second)
{
    return second.size() > first.size() && data == first + second.substr(first.size());
}

// A read while the board may be unbinding: a word of the file, or gone.
// A read on to end of file (to_end) may also join two words.
std::string judge_read(const LineFile& file, const host::ReadResult& r, bool to_end)
{
    if (gone(r.ret))
        return {};
    bool fine = false;
    switch (file.show) {
    case Show::word: {
        const std::string& on = file.words.shown_on;
        const std::string& off = file.words.shown_off;
        fine = r.data == on || r.data == off ||
               (to_end && (joined_words(r.data, on, off) || joined_words(r.data, off, on)));
        break;
    }
    case Show::mask:
        fine = r.data.size() == 4 && r.data.find_first_not_of("0123456789ABCDEF") == std::string::npos &&
               (std::stoi(r.data, nullptr, 16) & ~0x1e6) == 0;
        break;
    case Show::power_pin:
        fine = r.data == "asserted" || r.data == "deasserted";
        break;
    }
    if (fine && r.ret == static_cast<long>(r.data.size()))
        return {};
    return file.name + ": read " + std::to_string(r.ret) + " \"" + r.data + "\" while racing";
}

// Words a racing writer uses, with the result each must give on a board
// with every line present.
struct Write {
    std::string text;
    bool accepted;
};

std::vector<Write> writes_for(const LineFile& file)
{
    if (file.store == Store::mask)
        return {{"1E0\n", true}, {"0", true}, {"-1", true}, {"120", true}, {"zz", false}};
    return {{file.words.on + "\n", true}, {file.words.off, true}, {file.words.on, true},
            {file.words.off + "\n\n", false}};
}

std::string judge_write(const LineFile& file, const Write& w, long ret)
{
    if (gone(ret))
        return {};
    const long want = w.accepted ? static_cast<long>(w.text.size()) : -EINVAL;
    if (ret == want)
        return {};
    return file.name + ": write of \"" + w.text + "\" gave " + std::to_string(ret) +
           " while racing, expected " + std::to_string(want);
}

TEST(LineRaces, ReadersAndWritersOnEveryFileWhileBindingAndUnbinding)
{
    const int cycles = 1000 * run_scale();
    constexpr int readers = 3;
    constexpr int writers = 3;
    host::Kernel kernel;
    // Every other line active-low, so that polarity is in play.
    TestBoard board(driver(), 0, 0x155);
    board.plug();
    ASSERT_EQ(host::load_module(driver().module), 0);
    ASSERT_THAT(check_bound(board, {}), IsEmpty());

    Findings findings;
    std::atomic<bool> done{false};
    std::atomic<long long> operations{0};
    std::vector<std::thread> tasks;
    for (int t = 0; t < readers; ++t) {
        tasks.emplace_back([&, t] {
            std::minstd_rand random(static_cast<unsigned>(t + 1));
            while (!done.load()) {
                const LineFile& file = driver().files[random() % driver().files.size()];
                // As the files' users are told to read, in one call, and as cat does.
                if (random() % 2) {
                    host::SysfsFile once(board.dev(), file.name, O_RDONLY);
                    const host::ReadResult r =
                        once.open_error() ? host::ReadResult{once.open_error(), {}} : once.read(4096);
                    findings.add(judge_read(file, r, false));
                } else
                    findings.add(judge_read(file, host::sysfs_read(board.dev(), file.name), true));
                ++operations;
            }
        });
    }
    const auto writable = driver().writable();
    for (int t = 0; t < writers; ++t) {
        tasks.emplace_back([&, t] {
            std::minstd_rand random(static_cast<unsigned>(100 + t));
            while (!done.load()) {
                const LineFile& file = *writable[random() % writable.size()];
                const auto choices = writes_for(file);
                const Write& w = choices[random() % choices.size()];
                findings.add(judge_write(file, w, host::sysfs_write(board.dev(), file.name, w.text)));
                ++operations;
            }
        });
    }

    for (int cycle = 0; cycle < cycles; ++cycle) {
        const auto obtained = obtained_lines(board);
        ASSERT_EQ(host::unbind_device(board.dev()), 0);
        // No handler runs while unbound: what unbinding left holds still.
        findings.add(check_released(board, obtained));
        const auto history = host::gpio_events();
        findings.add(check_requested_low(board, history));
        findings.add(check_power_pair(board, history));
        host::gpio_events_clear();
        host::klog_clear();
        std::this_thread::yield();
        ASSERT_EQ(host::bind_device(board.dev(), driver().driver), 0);
        findings.add(check_bound(board, {}, false));
    }
    done = true;
    for (auto& t : tasks)
        t.join();

    EXPECT_THAT(findings.all(), IsEmpty());
    EXPECT_THAT(exercise(board), IsEmpty());
    host::unload_module(driver().module);
    EXPECT_THAT(check_power_pair(board, host::gpio_events()), IsEmpty());
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", driver().module, "bind-cycles", cycles);
    report_figure("races", driver().module, "operations", operations.load());
}

TEST(LineRaces, PowerStoresFromSeveralTasksNeverLeaveBothLinesOn)
{
    const LineFile* power = driver().file("rf_power");
    if (!power || power->store != Store::power)
        GTEST_SKIP() << driver().module << " has no power pair";
    const int rounds = 4000 * run_scale();
    constexpr int tasks_count = 4;
    host::Kernel kernel;
    TestBoard board(driver(), 0, 0x2);  // the drain line active-low
    board.plug();
    ASSERT_EQ(host::load_module(driver().module), 0);
    host::gpio_events_clear();

    Findings findings;
    std::vector<std::thread> tasks;
    for (int t = 0; t < tasks_count; ++t) {
        tasks.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // Half the tasks start with enable, half with disable.
                const std::string word = (i + t) % 2 ? "enable" : "disable\n";
                const long ret = host::sysfs_write(board.dev(), "rf_power", word);
                if (ret != static_cast<long>(word.size()))
                    findings.add("rf_power <- " + word + " gave " + std::to_string(ret));
            }
        });
    }
    for (auto& t : tasks)
        t.join();
    EXPECT_THAT(findings.all(), IsEmpty());
    EXPECT_THAT(check_power_pair(board, host::gpio_events()), IsEmpty());
    host::unload_module(driver().module);
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", driver().module, "operations", static_cast<long long>(rounds) * tasks_count);
}

// The bound board, plugged with every line, and the store a case holds.
class HeldStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        board.plug();
        ASSERT_EQ(host::load_module(driver().module), 0);
        ASSERT_THAT(check_bound(board, {}), IsEmpty());
    }

    // A store of an accepted word to the file, on a task of the gate's.
    std::future<long>& store(GpioGate& gate, const LineFile& file, std::size_t choice = 0)
    {
        const std::string word = writes_for(file).at(choice).text;
        return gate.start(
            [this, &file, word] { return host::sysfs_write(board.dev(), file.name, word); });
    }
    // A store to the file, held right after its first line write.
    std::future<long>& held_store(GpioGate& gate, const LineFile& file, std::size_t choice = 0)
    {
        auto& task = store(gate, file, choice);
        EXPECT_TRUE(gate.wait_held()) << file.name << ": the store wrote no line";
        return task;
    }
    static bool first_write(const host::GpioAccess& access) { return access.write; }
    static long stored(const LineFile& file, std::size_t choice = 0)
    {
        return static_cast<long>(writes_for(file).at(choice).text.size());
    }

    host::Kernel kernel;
    TestBoard board{driver()};
};

// Handlers run side by side while one is inside its line access, a store
// in its write or a show in its read: the driver takes no lock of its own,
// except that a power store waits for another.
TEST_F(HeldStore, OtherHandlersRunWhileOneIsInsideItsLineAccess)
{
    for (const LineFile& held : driver().files) {
        for (const bool in_store : {false, true}) {
            if (in_store ? held.store == Store::none : held.show == Show::power_pin)
                continue;
            SCOPED_TRACE(held.name + (in_store ? ": store" : ": show") + " held");
            GpioGate gate([](const host::GpioAccess&) { return true; });
            auto& task =
                in_store ? store(gate, held)
                         : gate.start([&] { return host::sysfs_read(board.dev(), held.name).ret; });
            ASSERT_TRUE(gate.wait_held()) << "no line access";
            for (const LineFile& other : driver().files) {
                SCOPED_TRACE("then " + other.name);
                auto& read =
                    gate.start([&] { return host::sysfs_read(board.dev(), other.name).ret; });
                EXPECT_EQ(returned_or_slept(read, host::SleepSite::mutex), Outcome::returned)
                    << "a show waited for another handler";
                if (other.store == Store::none ||
                    (in_store && other.store == Store::power && held.store == Store::power))
                    continue;
                auto& write = store(gate, other, 1);
                EXPECT_EQ(returned_or_slept(write, host::SleepSite::mutex), Outcome::returned)
                    << "a store waited for another handler";
            }
            gate.release();
            EXPECT_GT(task.get(), 0);
        }
    }
}

// Two power stores never overlap: the second waits for the first and
// writes nothing while the first is between its two line writes.
TEST_F(HeldStore, APowerStoreWaitsForOneBetweenItsTwoLineWrites)
{
    const LineFile* power = driver().file("rf_power");
    if (!power || power->store != Store::power)
        GTEST_SKIP() << driver().module << " has no power pair";
    host::gpio_events_clear();
    for (const std::size_t first : {0u, 1u}) {
        GpioGate gate(first_write);
        auto& task = held_store(gate, *power, first);
        auto& second = store(gate, *power, 1 - first);
        EXPECT_EQ(returned_or_slept(second, host::SleepSite::mutex), Outcome::slept)
            << "a power store ran while another was between its writes";
        EXPECT_THAT(gate.while_held(), IsEmpty());
        gate.release();
        EXPECT_EQ(task.get(), stored(*power, first));
        EXPECT_EQ(second.get(), stored(*power, 1 - first));
    }
    EXPECT_THAT(check_power_pair(board, host::gpio_events()), IsEmpty());
}

// Remove takes the files away first, waiting for a store that runs, and
// writes its lines only after that store has returned.
TEST_F(HeldStore, RemoveWaitsForARunningStoreBeforeItWritesALine)
{
    for (const LineFile* held : driver().writable()) {
        SCOPED_TRACE(held->name + " held");
        const auto obtained = obtained_lines(board);
        GpioGate gate(first_write);
        auto& task = held_store(gate, *held);
        auto& unbind = gate.start([this] { return host::unbind_device(board.dev()); });
        EXPECT_EQ(returned_or_slept(unbind, host::SleepSite::sysfs_drain), Outcome::slept)
            << "remove did not wait for the running store";
        EXPECT_THAT(gate.while_held(), IsEmpty()) << "remove wrote a line while a store ran";
        gate.release();
        EXPECT_EQ(task.get(), stored(*held));
        EXPECT_EQ(unbind.get(), 0);
        EXPECT_THAT(check_released(board, obtained), IsEmpty());
        ASSERT_EQ(host::bind_device(board.dev(), driver().driver), 0);
    }
}

// The files appear only once the record is the device's driver data: a
// task that reads them the moment they appear gets what they show.
TEST_F(HeldStore, FilesAppearOnlyOnceTheRecordIsTheDriverData)
{
    ASSERT_EQ(host::unbind_device(board.dev()), 0);
    Findings findings;
    int groups = 0;
    host::set_sysfs_group_hook([&](::device& dev) {
        ++groups;
        if (!dev_get_drvdata(&dev)) {
            findings.add("the files appeared before the driver data was set");
            return;
        }
        for (const LineFile& file : driver().files) {
            if (host::sysfs_mode(dev, file.name) >= 0)
                findings.add(check_show(file, board, host::sysfs_read(dev, file.name)));
        }
    });
    ASSERT_EQ(host::bind_device(board.dev(), driver().driver), 0);
    host::set_sysfs_group_hook(nullptr);
    EXPECT_GT(groups, 0);
    EXPECT_THAT(findings.all(), IsEmpty());
}

}  // namespace
