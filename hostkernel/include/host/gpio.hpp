// Simulated GPIO controllers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

class GpioChip;

// One entry of the controllers' common log: every request, every value a
// consumer sets (changed or not) and every release, in order.
struct GpioEvent {
    enum class Kind { request, set, release };
    std::uint64_t time_us;
    Kind kind;
    std::string chip;
    unsigned offset;
    std::string consumer;  // connection name of the descriptor
    bool output;
    bool level;            // physical level after the event
    bool changed;          // the physical level moved
};

class GpioChip {
public:
    GpioChip(std::string label, unsigned ngpio);
    GpioChip(const GpioChip&) = delete;
    GpioChip& operator=(const GpioChip&) = delete;

    const std::string& label() const { return label_; }
    unsigned ngpio() const { return static_cast<unsigned>(lines_.size()); }

    // The level an outside circuit drives onto an input line.
    void drive(unsigned offset, bool level);
    bool level(unsigned offset) const;
    bool is_output(unsigned offset) const;
    bool is_requested(unsigned offset) const;

    // A controller that has not registered yet: requests get -EPROBE_DEFER.
    void set_registered(bool registered) { registered_ = registered; }
    bool registered() const { return registered_; }
    // Reads of this line fail with the given negative errno (0 clears).
    void fail_reads(unsigned offset, int error);

    struct Line {
        bool requested = false;
        bool output = false;
        bool level = false;       // physical level seen on the pin
        int read_error = 0;
        std::string consumer;
    };
    Line& line(unsigned offset);
    const Line& line(unsigned offset) const;

private:
    std::string label_;
    std::vector<Line> lines_;
    bool registered_ = true;
};

GpioChip& add_gpio_chip(const std::string& label, unsigned ngpio);
std::vector<GpioEvent> gpio_events();
void gpio_events_clear();

// Requests of this connection name fail with the given negative errno
// (0 clears), as when the line is claimed elsewhere.
void fail_gpio_request(const std::string& con_id, int error);

// Outstanding descriptors handed out by devm_gpiod_get().
int gpio_descriptors_live();

// One consumer access to a line, as the access hook sees it: the value the
// consumer read or set, logical as it sees it; a read that fails runs no hook.
struct GpioAccess {
    std::string chip;
    unsigned offset;
    std::string consumer;  // connection name of the descriptor
    bool write;            // gpiod_set_value_cansleep; else a read
    bool level;
};

// Runs on the accessing thread right after each consumer read or set of a
// line, outside the model's lock, so a test can hold a handler between two
// of its line accesses while other tasks use the lines. An empty function
// clears it; so does a fresh kernel.
void set_gpio_access_hook(std::function<void(const GpioAccess&)> hook);

}  // namespace host
