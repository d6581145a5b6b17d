// A fresh simulated kernel per test, and what it left behind.
#include <cstdio>
#include <cstdlib>

#include "driver_core_internal.hpp"
#include "host/kernel.hpp"
#include "internal.hpp"

namespace host {
namespace {

bool running = false;

void reset_all()
{
    reset_driver_core();
    reset_i2c();
    reset_sysfs();
    reset_gpio();
    reset_devicetree();
    reset_clock();
    reset_memory();
    reset_log();
}

}  // namespace

Kernel::Kernel()
{
    if (running)
        fail_loudly("two simulated kernels at once");
    running = true;
    reset_all();
}

// With HOST_VIRTUAL_TIME set to a file name, each kernel appends the
// virtual time it simulated, in microseconds, for the benchmarks.
void report_virtual_time()
{
    const char* path = std::getenv("HOST_VIRTUAL_TIME");
    if (!path)
        return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(now_us()));
        std::fclose(f);
    }
}

Kernel::~Kernel()
{
    report_virtual_time();
    shutdown();
    reset_all();
    running = false;
}

std::vector<std::string> Kernel::shutdown()
{
    std::vector<std::string> problems;
    shutdown_driver_core(problems);
    collect_clock_problems(problems);
    collect_sysfs_problems(problems);
    collect_gpio_problems(problems);
    collect_devicetree_problems(problems);
    collect_memory_problems(problems);
    if (const int n = kernel_warnings())
        problems.push_back(std::to_string(n) + " kernel warning(s)");
    return problems;
}

}  // namespace host
