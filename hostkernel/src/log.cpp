// Kernel log capture: printk, dev_*() and warnings.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <linux/bug.h>
#include <linux/device.h>
#include <linux/printk.h>
}

#include "internal.hpp"

namespace host {
namespace {

// Captures kernel messages in memory so they can be read back. printk(), the _dev_ functions and
// host_warn() format their text and end in record_log(), which adds driver and device names,
// echoes to stderr if asked and appends the record. log_mutex guards the records and the warning
// count and is not recursive, so record_log() must be called without it held. fail_loudly()
// bypasses the log, prints its reason and aborts.
std::mutex log_mutex;
std::vector<LogRecord> records;
int warnings = 0;

std::string vformat(const char* fmt, va_list args)
{
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // real one.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(static_cast<std::size_t>(n), '\0');
    // The extra byte is the terminator, which lands on the string's own closing null.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

bool echo_enabled()
{
    // The environment is read once, at the first message; later changes have no effect.
    static const bool echo = std::getenv("HOST_KLOG_ECHO") != nullptr;
    return echo;
}

}  // namespace

std::string LogRecord::line() const
{
    // printk() records have no device and so get no prefix; others read "driver device: text".
    if (driver.empty() && device.empty())
        return text;
    return driver + " " + device + ": " + text;
}

void record_log(LogLevel level, const ::device* dev, const std::string& text)
{
    LogRecord rec{level, {}, {}, text};
    if (dev) {
        rec.driver = dev_driver_string(dev);
        rec.device = dev_name(dev);
    }
    if (echo_enabled())
        std::fprintf(stderr, "[%d] %s\n", static_cast<int>(level), rec.line().c_str());
    std::lock_guard lock(log_mutex);
    records.push_back(std::move(rec));
}

std::vector<LogRecord> klog()
{
    std::lock_guard lock(log_mutex);
    return records;
}

void klog_clear()
{
    std::lock_guard lock(log_mutex);
    records.clear();
}

// Counts host_warn() calls, not messages of warning level. klog_clear() leaves the count alone.
int kernel_warnings()
{
    std::lock_guard lock(log_mutex);
    return warnings;
}

void reset_log()
{
    std::lock_guard lock(log_mutex);
    records.clear();
    warnings = 0;
}

[[noreturn]] void fail_loudly(const std::string& why)
{
    std::fprintf(stderr, "host kernel: %s\n", why.c_str());
    std::abort();
}

}  // namespace host

using host::LogLevel;

extern "C" int printk(const char* fmt, ...)
{
    LogLevel level = LogLevel::warning;  // the default message level
    // A level prefix is the KERN_SOH byte and a digit, so '3' selects level 3. It is skipped so
    // that it does not end up in the text.
    if (fmt[0] == KERN_SOH[0] && fmt[1] >= '0' && fmt[1] <= '7') {
        level = static_cast<LogLevel>(fmt[1] - '0');
        fmt += 2;
    }
    va_list args;
    va_start(args, fmt);
    std::string text = host::vformat(fmt, args);
    va_end(args);
    host::record_log(level, nullptr, text);
    return static_cast<int>(text.size());
}

namespace {

// The variadic callers own the va_list: they start it before this call and end it after.
void dev_vlog(LogLevel level, const struct device* dev, const char* fmt, va_list args)
{
    host::record_log(level, dev, host::vformat(fmt, args));
}

}  // namespace

extern "C" void _dev_err(const struct device* dev, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    dev_vlog(LogLevel::err, dev, fmt, args);
    va_end(args);
}

extern "C" void _dev_warn(const struct device* dev, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    dev_vlog(LogLevel::warning, dev, fmt, args);
    va_end(args);
}

extern "C" void _dev_info(const struct device* dev, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    dev_vlog(LogLevel::info, dev, fmt, args);
    va_end(args);
}

extern "C" void host_warn(const char* file, int line, const char* cond)
{
    {
        // Held for the count alone, because record_log() below takes the same mutex and would
        // deadlock.
        std::lock_guard lock(host::log_mutex);
        ++host::warnings;
    }
    host::record_log(LogLevel::warning, nullptr,
                     std::string("WARNING: ") + file + ":" + std::to_string(line) + ": " + cond + "\n");
}

extern "C" void host_bug(const char* file, int line)
{
    host::fail_loudly(std::string("BUG at ") + file + ":" + std::to_string(line));
}
