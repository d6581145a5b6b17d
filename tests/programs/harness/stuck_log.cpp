#include "stuck_log.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "settings.h"
#include "unix_socket.h"
#include "work_dir.h"

namespace harness {
namespace {

// Must equal the text before the colon in `line`: took_nothing() tells the test's own lines from
// others by it.
constexpr const char* identity = "stuck";
// LOG_USER | LOG_INFO, in the form the C library sends.
constexpr std::string_view line = "<14>Jan  1 00:00:00 stuck: queued by the test";

// Whether the process waits in a send now, as /proc shows it (for a program
// under QEMU's user mode, the emulator's own send); nullopt where /proc
// does not show it.
std::optional<bool> waits_in_send(pid_t pid)
{
    const std::string call = read_file("/proc/" + std::to_string(pid) + "/syscall");
    if (call.empty())
        return std::nullopt;
    // The file starts with the call's number in decimal. A process that is not blocked shows
    // "running", which strtol turns into 0, the number of none of these sends.
    const long number = std::strtol(call.c_str(), nullptr, 10);
#ifdef SYS_send
    if (number == SYS_send)
        return true;
#endif
    return number == SYS_sendto || number == SYS_sendmsg;
}

}  // namespace

// sender_ is declared before lines_, so it is connected before fill_queue() uses it.
StuckLog::StuckLog(const std::filesystem::path& log)
    : sender_(unix_socket(log, SOCK_DGRAM, false)),
      lines_(sender_ ? fill_queue(sender_.get(), line) : 0)
{
}

testing::AssertionResult StuckLog::took_nothing(Sandbox& sandbox) const
{
    for (std::size_t i = 0; i < lines_; ++i) {
        const std::optional<SyslogRecord> record =
            sandbox.next_syslog(std::chrono::milliseconds(0));
        if (!record || record->identity != identity)
            return testing::AssertionFailure()
                   << "the stuck log's line " << i << " of " << lines_ << " was "
                   << (record ? "\"" + record->text + "\" from " + record->identity : "missing");
    }
    if (const std::optional<SyslogRecord> record =
            sandbox.next_syslog(std::chrono::milliseconds(0)))
        return testing::AssertionFailure()
               << "the stuck log took \"" << record->text << "\" from " << record->identity;
    return testing::AssertionSuccess();
}

std::optional<testing::AssertionResult> end_by_sigalrm_in_send(Sandbox& sandbox, int code)
{
    const auto deadline = std::chrono::steady_clock::now() + patience();
    std::optional<bool> waiting;
    while (!(waiting = waits_in_send(sandbox.program_pid())).value_or(true) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!waiting)
        return std::nullopt;
    if (!*waiting)
        return testing::AssertionFailure() << "the program never waited in the log's send";
    if (!sandbox.signal_program(SIGALRM, code))
        return testing::AssertionFailure() << "the program is gone";
    return sandbox.await("reaped program 0 signaled " + std::to_string(SIGALRM));
}

}  // namespace harness
