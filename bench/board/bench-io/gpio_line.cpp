/*
 * Claims one GPIO line through the character device's v2 ioctls, then reads or drives it through
 * the descriptor the kernel returned for that line.
 */
#include "gpio_line.hpp"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>

#include <cstring>

std::optional<GpioLine> GpioLine::request(const std::string& chip, unsigned offset,
                                          Direction direction)
{
    const UniqueFd chip_fd(::open(chip.c_str(), O_RDWR | O_CLOEXEC));
    if (!chip_fd.valid())
        return std::nullopt;
    gpio_v2_line_request request{};
    request.offsets[0] = offset;
    request.num_lines = 1;
    // The zeroed struct and the size less one keep the name NUL-terminated.
    std::strncpy(request.consumer, "bench", sizeof(request.consumer) - 1);
    request.config.flags =
        direction == Direction::output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
    if (::ioctl(chip_fd.get(), GPIO_V2_GET_LINE_IOCTL, &request) < 0)
        return std::nullopt;
    // The line has its own descriptor, so it stays requested after chip_fd closes on return.
    return GpioLine(UniqueFd(request.fd));
}

bool GpioLine::get(int& value) const
{
    gpio_v2_line_values values{};
    values.mask = 1;
    if (::ioctl(fd_.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0)
        return false;
    value = static_cast<int>(values.bits & 1);
    return true;
}

bool GpioLine::set(int value) const
{
    gpio_v2_line_values values{};
    values.mask = 1;
    values.bits = value ? 1 : 0;
    return ::ioctl(fd_.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values) == 0;
}
