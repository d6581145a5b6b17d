#include "stuck_log.h"

#include <sys/socket.h>

#include "unix_socket.h"

namespace harness {
namespace {

constexpr const char* identity = "stuck";
// LOG_USER | LOG_INFO, in the form the C library sends.
constexpr std::string_view line = "<14>Jan  1 00:00:00 stuck: queued by the test";

}  // namespace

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

}  // namespace harness
