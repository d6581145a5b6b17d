// The fixture every driver suite starts from: a fresh simulated kernel,
// checked at the end for anything left behind.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kernel.hpp"

class KernelTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Log lines of one device, as "<level>: <text>", e.g. "err: CTS: No GPIO set".
    static std::vector<std::string> device_log(const ::device& dev);
    // Every log line, printk and device messages alike, in the same form.
    static std::vector<std::string> log_lines();

    host::Kernel kernel;
};

// "err", "info", ... as the log's level names.
std::string level_name(host::LogLevel level);
