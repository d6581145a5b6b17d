/*
 * Lets the environment steer a robustness run: one variable names a file that collects figures,
 * the other scales the rounds. Neither one can make a test fail.
 */
#include "figures.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace robustness {

void report_figure(const std::string& suite, const std::string& module, const std::string& what,
                   long long count)
{
    const char* path = std::getenv("ROBUSTNESS_FIGURES");
    if (!path || !*path)
        return;
    const std::string line = suite + " " + module + " " + what + " " + std::to_string(count) + "\n";
    // One write with O_APPEND: tests running in parallel never mix lines.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The result is dropped on purpose: a figure that cannot be written is lost silently.
    [[maybe_unused]] const ssize_t n = write(fd, line.data(), line.size());
    close(fd);
}

int run_scale()
{
    const char* text = std::getenv("ROBUSTNESS_SCALE");
    // atoi gives 0 for text that is no number, which the next line turns into 1, as it does
    // negative values.
    const int scale = text ? std::atoi(text) : 1;
    return scale > 0 ? scale : 1;
}

}  // namespace robustness
