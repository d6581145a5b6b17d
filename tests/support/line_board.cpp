/*
 * Builds a simulated board from a list of line specs and lets tests work with its lines by
 * connection name. The constructor makes the controller and the node, and plug() then adds the
 * platform device; dev() dereferences the pointer that plug() stores, so plug() must come first.
 * Name lookups go through offset(), and the polarity kept in lines_ turns physical levels into
 * logical values and back.
 */
#include "line_board.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <linux/platform_device.h>
}

// The controller gets one pin more than there are lines, since offset 0 stays unused: three lines
// make four pins, with the lines at 1 to 3.
LineBoard::LineBoard(const std::string& node_name, const std::string& compatible,
                     const std::vector<LineSpec>& lines)
    : chip_(&host::add_gpio_chip("gpio-" + node_name, static_cast<unsigned>(lines.size()) + 1)),
      node_(&host::add_dt_node(node_name, compatible)),
      lines_(lines)
{
    for (unsigned i = 0; i < lines_.size(); ++i) {
        // Pulled to the inactive level, as active-low signals are.
        chip_->drive(i + 1, lines_[i].active_low);
        // An absent line has already been driven to its inactive level; it only gets no property,
        // so lines_ still covers its offset.
        if (!lines_[i].present)
            continue;
        host::add_gpio_property(*node_, lines_[i].con_id, *chip_, i + 1,
                                lines_[i].active_low ? host::GpioPolarity::active_low
                                                     : host::GpioPolarity::active_high);
    }
}

::platform_device& LineBoard::plug()
{
    pdev_ = &host::add_platform_device(*node_);
    return *pdev_;
}

::device& LineBoard::dev() const
{
    return pdev_->dev;
}

unsigned LineBoard::offset(const std::string& con_id) const
{
    auto it = std::find_if(lines_.begin(), lines_.end(),
                           [&](const LineSpec& l) { return l.con_id == con_id; });
    if (it == lines_.end()) {
        std::fprintf(stderr, "no line %s on the board %s\n", con_id.c_str(),
                     chip_->label().c_str());
        std::abort();
    }
    return static_cast<unsigned>(it - lines_.begin()) + 1;
}

bool LineBoard::described(const std::string& con_id) const
{
    return lines_[offset(con_id) - 1].present;
}

bool LineBoard::requested(const std::string& con_id) const
{
    return chip_->is_requested(offset(con_id));
}

bool LineBoard::active_low(const std::string& con_id) const
{
    return lines_[offset(con_id) - 1].active_low;
}

bool LineBoard::logical(const std::string& con_id) const
{
    // Inequality acts as exclusive or: an active-low line at physical 0 gives false != true, so
    // logical 1. drive() applies the same rule the other way.
    return chip_->level(offset(con_id)) != active_low(con_id);
}

void LineBoard::drive(const std::string& con_id, bool logical)
{
    chip_->drive(offset(con_id), logical != active_low(con_id));
}

std::vector<std::string> LineBoard::sets() const
{
    std::vector<std::string> out;
    const auto events = host::gpio_events();
    // The event log covers all controllers, so mark_ is a position in the whole log and the label
    // check picks out this board's events.
    for (std::size_t i = mark_; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e.kind != host::GpioEvent::Kind::set || e.chip != chip_->label())
            continue;
        const bool logical = e.level != lines_[e.offset - 1].active_low;
        out.push_back(e.consumer + "=" + (logical ? "1" : "0"));
    }
    return out;
}

void LineBoard::mark()
{
    mark_ = host::gpio_events().size();
}
