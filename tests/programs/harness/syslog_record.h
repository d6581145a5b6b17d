// One message as the C library's syslog sends it to /dev/log:
// "<priority>Mmm dd hh:mm:ss identity: text".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harness {

struct SyslogRecord {
    int facility = -1;  // LOG_USER and the others, as their codes (LOG_USER is 8)
    int severity = -1;  // LOG_EMERG 0 ... LOG_DEBUG 7
    std::string identity;
    std::string text;
};

std::optional<SyslogRecord> parse_syslog(std::string_view datagram);

}  // namespace harness
