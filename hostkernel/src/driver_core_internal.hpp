// Device records of the driver core, shared with the bus models.
#pragma once

#include <memory>

extern "C" {
#include <linux/i2c.h>
#include <linux/platform_device.h>
}

#include "internal.hpp"

namespace host {

struct DeviceRecord {
    Bus bus = Bus::none;
    std::unique_ptr<::platform_device> platform;
    std::unique_ptr<::i2c_client> client;

    ::device* dev();
    const ::device* dev() const;
};

// Adds the device and attaches it to the first registered driver it matches.
void add_device(std::unique_ptr<DeviceRecord> rec);

void shutdown_driver_core(std::vector<std::string>& out);

}  // namespace host
