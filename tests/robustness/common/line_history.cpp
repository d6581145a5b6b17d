/*
 * Walks recorded GPIO events in order, turns each raw level into a logical value through the
 * line's polarity, and reports the events that break a rule. Only events of the board's own chip
 * count.
 */
#include "line_history.hpp"

#include <map>

namespace robustness {

std::vector<std::string> check_requested_low(const TestBoard& board,
                                             const std::vector<host::GpioEvent>& events)
{
    std::vector<std::string> problems;
    for (const auto& e : events) {
        // A raw level equal to active_low means logical 0: level 1 on an active-low line, level 0
        // on an active-high one.
        if (e.kind == host::GpioEvent::Kind::request && e.output && e.chip == board.chip_label() &&
            e.level != board.active_low(e.consumer))
            problems.push_back(e.consumer + " obtained at logical 1");
    }
    return problems;
}

std::vector<std::string> check_power_pair(const TestBoard& board,
                                          const std::vector<host::GpioEvent>& events)
{
    std::vector<std::string> problems;
    // Without both lines in the driver's table there is no pair to check.
    if (!board.driver().line("rf_power") || !board.driver().line("rf_power_drain"))
        return problems;
    std::map<std::string, bool> on;  // logical value by connection name
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e.kind == host::GpioEvent::Kind::release || !e.output)
            continue;
        if (e.chip != board.chip_label() ||
            (e.consumer != "rf_power" && e.consumer != "rf_power_drain"))
            continue;
        on[e.consumer] = e.level != board.active_low(e.consumer);
        // Looking up a line with no event yet adds it as false, so it counts as logical 0.
        if (on["rf_power"] && on["rf_power_drain"])
            problems.push_back("rf_power and rf_power_drain both at logical 1 after GPIO event " +
                               std::to_string(i));
    }
    return problems;
}

}  // namespace robustness
