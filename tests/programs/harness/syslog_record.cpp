/*
 * Splits one syslog datagram into its record from left to right, giving nullopt at the first part
 * that does not fit.
 */
#include "syslog_record.h"

#include <charconv>

namespace harness {

std::optional<SyslogRecord> parse_syslog(std::string_view datagram)
{
    constexpr std::size_t stamp = sizeof("Mmm dd hh:mm:ss ") - 1;

    if (datagram.empty() || datagram.front() != '<')
        return std::nullopt;
    const std::size_t close = datagram.find('>');
    int priority = -1;
    if (close == std::string_view::npos ||
        std::from_chars(datagram.data() + 1, datagram.data() + close, priority).ptr !=
            datagram.data() + close)
        return std::nullopt;

    std::string_view rest = datagram.substr(close + 1);
    if (rest.size() < stamp)
        return std::nullopt;
    // The stamp is cut off by its length, 16 characters; its content is not checked.
    rest.remove_prefix(stamp);
    const std::size_t colon = rest.find(": ");
    if (colon == std::string_view::npos)
        return std::nullopt;
    // "<14>" gives facility 14 & ~7 = 8 and severity 14 & 7 = 6.
    return SyslogRecord{priority & ~7, priority & 7, std::string(rest.substr(0, colon)),
                        std::string(rest.substr(colon + 2))};
}

}  // namespace harness
