// Races on the control microcontroller's driver, meant for ThreadSanitizer:
// queries and stores from several tasks on a slow microcontroller, where
// any transfer that slipped between a query's command and its answer would
// show up as the answer to another command; and readers and writers while
// the client is unbound and bound again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "figures.hpp"
#include "findings.hpp"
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

}  // namespace
