// One line requested through the GPIO character device, as a user-space
// tool built on it holds it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "unique_fd.hpp"

class GpioLine {
public:
    enum class Direction { input, output };

    // The line at offset on chip (a /dev/gpiochipN path); nothing when the
    // chip or the line cannot be had (errno tells why).
    static std::optional<GpioLine> request(const std::string& chip, unsigned offset,
                                           Direction direction);

    bool get(int& value) const;
    bool set(int value) const;

private:
    explicit GpioLine(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};
