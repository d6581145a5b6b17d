/*
 * Turns kernel log records into "level: text" strings that tests can compare, and shuts the
 * simulated kernel down after each test, failing that test if the shutdown reports anything.
 */
#include "kernel_test.hpp"

extern "C" {
#include <linux/device.h>
}

std::string level_name(host::LogLevel level)
{
    // The level's numeric value is the index, so the order matters: 3 gives "err".
    static const char* const names[] = {"emerg", "alert", "crit", "err",
                                        "warning", "notice", "info", "debug"};
    return names[static_cast<int>(level)];
}

void KernelTest::TearDown()
{
    EXPECT_THAT(kernel.shutdown(), ::testing::IsEmpty());
}

std::vector<std::string> KernelTest::device_log(const ::device& dev)
{
    std::vector<std::string> lines;
    const std::string name = dev_name(&dev);
    for (const auto& rec : host::klog()) {
        if (rec.device == name)
            lines.push_back(level_name(rec.level) + ": " + rec.text);
    }
    return lines;
}

std::vector<std::string> KernelTest::log_lines()
{
    std::vector<std::string> lines;
    for (const auto& rec : host::klog())
        lines.push_back(level_name(rec.level) + ": " + rec.line());
    return lines;
}
