// bench-io: the cost of file and line operations on the emulated board,
// measured inside it on the monotonic clock.
//
//   bench-io read FILE COUNT             COUNT reads from offset 0 of one open
//                                        FILE, each a fresh show
//   bench-io write FILE COUNT TEXT TEXT  COUNT writes on one open FILE, the
//                                        two texts in turn
//   bench-io oneshot-read FILE COUNT     COUNT times open, read and close, as
//   bench-io oneshot-write FILE COUNT TEXT TEXT   a shell's cat and echo do
//   bench-io chardev CHIP OFFSET COUNT ONESHOTS
//                                        the line through the GPIO character
//                                        device: COUNT value reads and COUNT
//                                        sets on one request ("get", "set"),
//                                        then ONESHOTS of each with a request
//                                        of its own, as gpioget and gpioset
//                                        make them ("oneshot_get", "oneshot_set")
//
// Each prints the mean nanoseconds per operation, after the label for
// chardev, or "error WHAT ERRNO-NAME" and exits 1 when an operation fails:
// a figure over failed operations would be meaningless.  On a board under
// QEMU's icount (shift 0), a nanosecond is one guest instruction.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "gpio_line.hpp"
#include "stopwatch.hpp"
#include "unique_fd.hpp"

namespace {

using Direction = GpioLine::Direction;

int fail(std::string_view what)
{
    const char* name = strerrorname_np(errno);
    std::cout << "error " << what << ' ' << (name ? name : std::to_string(errno)) << '\n';
    return 1;
}

bool report(std::string_view label, std::int64_t ns, std::string_view what)
{
    if (ns < 0) {
        fail(what);
        return false;
    }
    std::cout << label << (label.empty() ? "" : " ") << ns << '\n';
    return true;
}

bool read_page(int fd)
{
    char page[4096];
    return ::pread(fd, page, sizeof(page), 0) > 0;
}

bool write_text(int fd, std::string_view text)
{
    return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

int cmd_read(const char* path, long count)
{
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return fail("open");
    return report("", mean_ns(count, [&](long) { return read_page(fd.get()); }), "read") ? 0 : 1;
}

int cmd_write(const char* path, long count, std::string_view first, std::string_view second)
{
    const UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
    if (!fd.valid())
        return fail("open");
    const std::string_view texts[] = {first, second};
    return report("", mean_ns(count, [&](long i) { return write_text(fd.get(), texts[i & 1]); }),
                  "write")
               ? 0
               : 1;
}

int cmd_oneshot_read(const char* path, long count)
{
    const auto op = [&](long) {
        const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
        return fd.valid() && read_page(fd.get());
    };
    return report("", mean_ns(count, op), "open and read") ? 0 : 1;
}

int cmd_oneshot_write(const char* path, long count, std::string_view first,
                      std::string_view second)
{
    const std::string_view texts[] = {first, second};
    const auto op = [&](long i) {
        const UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
        return fd.valid() && write_text(fd.get(), texts[i & 1]);
    };
    return report("", mean_ns(count, op), "open and write") ? 0 : 1;
}

int cmd_chardev(const std::string& chip, unsigned offset, long count, long oneshots)
{
    int value = 0;
    {
        const auto line = GpioLine::request(chip, offset, Direction::output);
        if (!line)
            return fail("request");
        if (!report("get", mean_ns(count, [&](long) { return line->get(value); }), "get") ||
            !report("set", mean_ns(count, [&](long i) { return line->set(static_cast<int>(i & 1)); }),
                    "set"))
            return 1;
    }
    const auto oneshot_get = [&](long) {
        const auto line = GpioLine::request(chip, offset, Direction::input);
        return line && line->get(value);
    };
    const auto oneshot_set = [&](long i) {
        const auto line = GpioLine::request(chip, offset, Direction::output);
        return line && line->set(static_cast<int>(i & 1));
    };
    return report("oneshot_get", mean_ns(oneshots, oneshot_get), "request and get") &&
                   report("oneshot_set", mean_ns(oneshots, oneshot_set), "request and set")
               ? 0
               : 1;
}

long parse_count(const char* text)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && n > 0 ? n : 0;
}

int usage()
{
    std::cerr << "usage: bench-io read|oneshot-read FILE COUNT |"
                 " write|oneshot-write FILE COUNT TEXT TEXT | chardev CHIP OFFSET COUNT ONESHOTS\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 3 && parse_count(argv[3])) {
        if (args[0] == "read")
            return cmd_read(argv[2], parse_count(argv[3]));
        if (args[0] == "oneshot-read")
            return cmd_oneshot_read(argv[2], parse_count(argv[3]));
    }
    if (args.size() == 5 && parse_count(argv[3])) {
        if (args[0] == "write")
            return cmd_write(argv[2], parse_count(argv[3]), args[3], args[4]);
        if (args[0] == "oneshot-write")
            return cmd_oneshot_write(argv[2], parse_count(argv[3]), args[3], args[4]);
    }
    if (args.size() == 5 && args[0] == "chardev" && parse_count(argv[4]) && parse_count(argv[5]))
        return cmd_chardev(argv[2], static_cast<unsigned>(std::atoi(argv[3])),
                           parse_count(argv[4]), parse_count(argv[5]));
    return usage();
}
