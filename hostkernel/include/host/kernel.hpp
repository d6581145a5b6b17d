// One simulated kernel per test.
#pragma once

#include <string>
#include <vector>

#include "host/clock.hpp"
#include "host/devicetree.hpp"
#include "host/driver_core.hpp"
#include "host/gpio.hpp"
#include "host/i2c.hpp"
#include "host/klog.hpp"
#include "host/memory.hpp"
#include "host/sysfs.hpp"

namespace host {

// Constructing one starts from a clean kernel: time 0, empty log, no
// devices, nodes, controllers or faults. shutdown() unloads every module,
// removes every device and lists what was left behind.
class Kernel {
public:
    Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    ~Kernel();

    std::vector<std::string> shutdown();
};

}  // namespace host
