// Modules, devices and the driver core: load and unload, match, probe,
// remove, bind and unbind, and device-managed resources.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/devicetree.hpp"

struct device;
struct platform_device;

namespace host {

int load_module(const std::string& name);
void unload_module(const std::string& name);
bool module_loaded(const std::string& name);

struct ModuleInfo {
    std::string name;
    std::vector<std::pair<std::string, std::string>> tags;  // license, description...
    std::vector<std::string> aliases;  // as modpost derives them from the device tables
    std::string tag(const std::string& key) const;
};
ModuleInfo module_info(const std::string& name);

// A platform device created from a device-tree node, as at boot.
::platform_device& add_platform_device(DtNode& node);
// The device goes away: unbound if bound, then deleted.
void remove_device(::device& dev);

// The driver's "bind" and "unbind" files.
int bind_device(::device& dev, const std::string& driver);
int unbind_device(::device& dev);
// Name of the bound driver, empty when unbound.
std::string bound_driver(const ::device& dev);

// Device-managed resources held by the device now.
int devres_live(const ::device& dev);

}  // namespace host
