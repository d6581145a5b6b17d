// The kernel log as the host layer captures it.
#pragma once

#include <string>
#include <vector>

namespace host {

enum class LogLevel { emerg, alert, crit, err, warning, notice, info, debug };

struct LogRecord {
    LogLevel level;
    std::string driver;  // empty for printk
    std::string device;  // empty for printk
    std::string text;    // exactly as formatted, trailing newline included

    // The line as the kernel prints it: "<driver> <device>: <text>".
    std::string line() const;
};

std::vector<LogRecord> klog();
void klog_clear();
// Number of WARN_ON()s and other kernel warnings raised so far.
int kernel_warnings();

}  // namespace host
