// Races on the control microcontroller's driver, meant for ThreadSanitizer:
// queries and stores from several tasks on a slow microcontroller, where
// any transfer that slipped between a query's command and its answer would
// show up as the answer to another command; and readers and writers while
// the client is unbound and bound again. Then, with a query held between
// its command and its answer: no other transfer reaches the
// microcontroller meanwhile, and remove waits for it before it drives the
// reset line; and the files appear only once the probe's tests are done.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "figures.hpp"
#include "findings.hpp"
#include "held_access.hpp"
#include "host/sleepers.hpp"
#include "host/sysfs.hpp"
#include "oxel_rig.hpp"

using ::testing::IsEmpty;

namespace {

using namespace robustness;
using Mode = host::OxelMcu::Mode;

// Answers that tell the commands apart; the power state is 0 or 1, and a
// Receive Byte after a setting's Write Byte would answer 255.
const std::map<std::uint8_t, std::uint8_t> answers = {{0x00, 17}, {0x01, 5}, {0x21, 0}, {0x22, 12}};
const std::vector<std::string>& query_files = oxel_query_files();
const std::vector<std::pair<std::string, std::string>> stores = {
    {"module_power", "assert\n"}, {"module_power", "deassert"}, {"signal_led_mode", "red"},
    {"signal_led_mode", "green\n"}, {"signal_led_mode", "off"}};

bool gone(long ret)
{
    return ret == -ENOENT || ret == -ENODEV;
}

// A query's text when its answer is its own command's.
bool own_answer(const std::string& file, const std::string& text)
{
    if (file == "module_power")
        return text == "asserted" || text == "deasserted";
    return text == expect_query(file, answers.at(query_command(file)), false).text;
}

void run_clients(OxelRig& rig, Findings& findings, std::atomic<bool>& done,
                 std::atomic<long long>& operations, int queriers, int writers)
{
    std::vector<std::thread> tasks;
    for (int t = 0; t < queriers; ++t) {
        tasks.emplace_back([&, t] {
            std::minstd_rand random(static_cast<unsigned>(t + 1));
            while (!done.load()) {
                const std::string& file = query_files[random() % query_files.size()];
                const host::ReadResult r = host::sysfs_read(rig.dev(), file);
                ++operations;
                if (!gone(r.ret) && !own_answer(file, r.data))
                    findings.add(file + " answered \"" + r.data + "\": not its own command's answer");
            }
        });
    }
    for (int t = 0; t < writers; ++t) {
        tasks.emplace_back([&, t] {
            std::minstd_rand random(static_cast<unsigned>(50 + t));
            while (!done.load()) {
                const auto& [file, word] = stores[random() % stores.size()];
                const long ret = host::sysfs_write(rig.dev(), file, word);
                ++operations;
                if (!gone(ret) && ret != static_cast<long>(word.size()))
                    findings.add(file + " <- " + word + " gave " + std::to_string(ret));
            }
        });
    }
    for (auto& t : tasks)
        t.join();
}

TEST(OxelRaces, QueriesAndStoresFromSeveralTasksGetTheirOwnAnswers)
{
    const auto duration = std::chrono::milliseconds(1500 * run_scale());
    host::Kernel kernel;
    OxelRig rig(Mode::answering, answers);
    // A slow microcontroller: each transfer takes real time, so that other
    // tasks run between a query's command and its answer if they can.
    rig.mcu.set_transfer_pause(std::chrono::microseconds(20));
    rig.load();
    ASSERT_EQ(host::bound_driver(rig.dev()), "oxel_control");

    Findings findings;
    std::atomic<bool> done{false};
    std::atomic<long long> operations{0};
    std::thread clients([&] { run_clients(rig, findings, done, operations, 4, 2); });
    std::this_thread::sleep_for(duration);
    done = true;
    clients.join();
    EXPECT_THAT(findings.all(), IsEmpty());
    host::unload_module("oxel");
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", "oxel", "operations", operations.load());
}

TEST(OxelRaces, ReadersAndWritersWhileUnbindingAndBinding)
{
    const int cycles = 300 * run_scale();
    host::Kernel kernel;
    OxelRig rig(Mode::answering, answers);
    rig.load();
    ASSERT_EQ(host::bound_driver(rig.dev()), "oxel_control");

    Findings findings;
    std::atomic<bool> done{false};
    std::atomic<long long> operations{0};
    std::thread clients([&] { run_clients(rig, findings, done, operations, 3, 2); });
    for (int cycle = 0; cycle < cycles; ++cycle) {
        ASSERT_EQ(host::unbind_device(rig.dev()), 0);
        // Remove took the files away first, then left the reset line low.
        if (rig.line_logical())
            findings.add("external_ctrl_tx not at logical 0 after unbinding");
        host::klog_clear();
        std::this_thread::yield();
        ASSERT_EQ(host::bind_device(rig.dev(), "oxel_control"), 0);
        if (!rig.line_logical())
            findings.add("external_ctrl_tx not at logical 1 after binding");
    }
    done = true;
    clients.join();
    EXPECT_THAT(findings.all(), IsEmpty());
    host::unload_module("oxel");
    EXPECT_THAT(kernel.shutdown(), IsEmpty());
    report_figure("races", "oxel", "bind-cycles", cycles);
    report_figure("races", "oxel", "operations", operations.load());
}

// The client bound to an answering microcontroller, and a query held in
// the wait between its command and its answer.
class HeldQuery : public ::testing::Test {
protected:
    static constexpr std::uint64_t answer_wait_us = 1000;

    void SetUp() override
    {
        rig.load();
        ASSERT_EQ(host::bound_driver(rig.dev()), "oxel_control");
    }
    // A read of the file on a task of the gate's: 1 when it shows its own
    // command's answer, else 0.
    std::future<long>& query(Gate& gate, const std::string& file)
    {
        return gate.start([this, file] {
            return own_answer(file, host::sysfs_read(rig.dev(), file).data) ? 1L : 0L;
        });
    }

    host::Kernel kernel;
    OxelRig rig{Mode::answering, answers};
};

// From its command to its answer a query has the microcontroller to
// itself: the other queries and the stores wait, and send nothing.
TEST_F(HeldQuery, NoTransferFallsBetweenAQuerysCommandAndItsAnswer)
{
    for (const std::string& held : query_files) {
        SCOPED_TRACE(held + " held");
        DelayGate gate(answer_wait_us);
        auto& task = query(gate, held);
        ASSERT_TRUE(gate.wait_held());
        const auto before = rig.mcu.transaction_texts();
        std::vector<std::future<long>*> others;
        for (const std::string& file : query_files)
            others.push_back(&query(gate, file));
        for (const auto& [file, word] : stores)
            others.push_back(&gate.start([this, file, word] {
                return host::sysfs_write(rig.dev(), file, word) == static_cast<long>(word.size())
                           ? 1L
                           : 0L;
            }));
        // Every other task waits, or one of them gets through; a guard
        // only in the second case.
        host::wait_for_sleepers(host::SleepSite::mutex, static_cast<int>(others.size()),
                                std::chrono::seconds(5));
        EXPECT_EQ(rig.mcu.transaction_texts(), before) << "a transfer reached the microcontroller";
        gate.release();
        EXPECT_EQ(task.get(), 1);
        for (auto* other : others)
            EXPECT_EQ(other->get(), 1);
    }
}

// Remove takes the files away, waiting for the query that runs, before it
// drives the reset line.
TEST_F(HeldQuery, RemoveWaitsForARunningQueryBeforeItDrivesTheLine)
{
    for (const std::string& held : query_files) {
        SCOPED_TRACE(held + " held");
        DelayGate gate(answer_wait_us);
        auto& task = query(gate, held);
        ASSERT_TRUE(gate.wait_held());
        auto& unbind = gate.start([this] { return host::unbind_device(rig.dev()); });
        EXPECT_EQ(returned_or_slept(unbind, host::SleepSite::sysfs_drain), Outcome::slept)
            << "remove did not wait for the running query";
        EXPECT_TRUE(rig.line_logical()) << "remove drove the line while a query ran";
        gate.release();
        EXPECT_EQ(task.get(), 1);
        EXPECT_EQ(unbind.get(), 0);
        EXPECT_FALSE(rig.line_logical());
        ASSERT_EQ(host::bind_device(rig.dev(), "oxel_control"), 0);
    }
}

// The probe's tests run before the files appear: a task that reads them
// the moment they appear finds the test's exchange done, and, where it
// had no answer, the reset pulse given and the second test done; the
// line at rest, and every query answered as its own.
TEST(OxelRaces, FilesAppearOnlyOnceTheProbesTestsAreDone)
{
    for (const Mode mode : {Mode::answering, Mode::after_reset}) {
        SCOPED_TRACE(mode == Mode::answering ? "answering" : "answering after a reset");
        host::Kernel kernel;
        OxelRig rig(mode, answers);
        Findings findings;
        int groups = 0;
        host::set_sysfs_group_hook([&](::device& dev) {
            ++groups;
            const auto seen = rig.mcu.transaction_texts();
            const std::size_t tests = mode == Mode::answering ? 1 : 2;
            const auto sent = std::count_if(seen.begin(), seen.end(), [](const std::string& t) {
                return t.rfind("send 01", 0) == 0;
            });
            if (sent != static_cast<long>(tests) || seen.empty() ||
                seen.back().rfind("receive", 0) != 0)
                findings.add("the files appeared before the probe's tests were done");
            if (mode == Mode::after_reset && rig.mcu.restarts() != 1)
                findings.add("the files appeared before the reset pulse");
            if (!rig.line_logical())
                findings.add("the files appeared with the reset line driven");
            for (const std::string& file : query_files) {
                const host::ReadResult r = host::sysfs_read(dev, file);
                if (!own_answer(file, r.data))
                    findings.add(file + " answered \"" + r.data + "\" as the files appeared");
            }
        });
        rig.load();
        host::set_sysfs_group_hook(nullptr);
        EXPECT_EQ(host::bound_driver(rig.dev()), "oxel_control");
        EXPECT_EQ(groups, 1);
        EXPECT_THAT(findings.all(), IsEmpty());
    }
}

}  // namespace
