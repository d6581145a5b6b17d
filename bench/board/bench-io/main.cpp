// bench-io: the cost of file and line operations on the emulated board,
// measured inside it on the monotonic clock.
//
//   bench-io read FILE COUNT             COUNT reads from offset 0 of one open
//                                        FILE, each a fresh show
//   bench-io write FILE COUNT TEXT TEXT  COUNT writes on one open FILE, the
//                                        two texts in turn
//   bench-io chardev CHIP OFFSET COUNT   the line as an output through the
//                                        GPIO character device: COUNT value
//                                        reads, then COUNT value sets
//
// Each prints the mean nanoseconds per operation ("get NS" and "set NS"
// for chardev), or "error WHAT ERRNO-NAME" and exits 1 when an operation
// fails: a figure over failed operations would be meaningless.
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

int fail(std::string_view what)
{
    const char* name = strerrorname_np(errno);
    std::cout << "error " << what << ' ' << (name ? name : std::to_string(errno)) << '\n';
    return 1;
}

int report(std::string_view label, std::int64_t ns, std::string_view what)
{
    if (ns < 0)
        return fail(what);
    std::cout << label << (label.empty() ? "" : " ") << ns << '\n';
    return 0;
}

int cmd_read(const char* path, long count)
{
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return fail("open");
    char page[4096];
    return report("", mean_ns(count, [&](long) { return ::pread(fd.get(), page, sizeof(page), 0) > 0; }),
                  "read");
}

int cmd_write(const char* path, long count, std::string_view first, std::string_view second)
{
    const UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
    if (!fd.valid())
        return fail("open");
    const std::string_view texts[] = {first, second};
    return report("",
                  mean_ns(count,
                          [&](long i) {
                              const std::string_view text = texts[i & 1];
                              return ::pwrite(fd.get(), text.data(), text.size(), 0) ==
                                     static_cast<ssize_t>(text.size());
                          }),
                  "write");
}

int cmd_chardev(const std::string& chip, unsigned offset, long count)
{
    const auto line = GpioLine::request_output(chip, offset);
    if (!line)
        return fail("request");
    int value = 0;
    if (report("get", mean_ns(count, [&](long) { return line->get(value); }), "get") != 0)
        return 1;
    return report("set", mean_ns(count, [&](long i) { return line->set(static_cast<int>(i & 1)); }),
                  "set");
}

long parse_count(const char* text)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && n > 0 ? n : 0;
}

int usage()
{
    std::cerr << "usage: bench-io read FILE COUNT | write FILE COUNT TEXT TEXT |"
                 " chardev CHIP OFFSET COUNT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "read" && parse_count(argv[3]))
        return cmd_read(argv[2], parse_count(argv[3]));
    if (args.size() == 5 && args[0] == "write" && parse_count(argv[3]))
        return cmd_write(argv[2], parse_count(argv[3]), args[3], args[4]);
    if (args.size() == 4 && args[0] == "chardev" && parse_count(argv[4]))
        return cmd_chardev(argv[2], static_cast<unsigned>(std::atoi(argv[3])),
                           parse_count(argv[4]));
    return usage();
}
