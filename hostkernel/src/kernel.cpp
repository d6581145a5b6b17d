// A fresh simulated kernel per test, and what it left behind.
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

Kernel::~Kernel()
{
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
