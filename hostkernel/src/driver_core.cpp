// Modules, buses, devices and drivers: match, probe, remove, bind and
// unbind, and the release of device-managed resources.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <linux/device.h>
#include <linux/errno.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/platform_device.h>
}

#include "driver_core_internal.hpp"
#include "host/driver_core.hpp"
#include "internal.hpp"

namespace host {
namespace {

// Stands in for the kernel's driver core. Module constructors fill modules() before main(), and
// load_module() later runs the stored init function, through which a module can register its
// drivers. register_driver() and add_device() pair drivers with devices by way of matches() and
// probe(); release_driver() undoes a binding. core_mutex guards both lists and is recursive
// because these paths call into one another. shutdown_driver_core() takes everything down and
// reports leftovers, while reset_driver_core() just discards the state.
struct ModuleRecord {
    ::module* mod = nullptr;
    // NULL is allowed: loading then succeeds without running anything.
    int (*init)() = nullptr;
    void (*exit)() = nullptr;
    std::vector<std::pair<std::string, std::string>> tags;
    // Borrowed tables, walked up to their empty last entry by module_info().
    std::vector<const ::of_device_id*> of_tables;
    std::vector<const ::i2c_device_id*> i2c_tables;
    bool loaded = false;
};

// Filled by constructors before main(), so it outlives every kernel.
std::map<std::string, ModuleRecord>& modules()
{
    // Built on first use, so it is ready whichever module's constructor runs first.
    static std::map<std::string, ModuleRecord> registry;
    return registry;
}

ModuleRecord& module_record(::module* mod)
{
    // Creates the record on a module's first registration, so the registrations may come in any
    // order.
    ModuleRecord& rec = modules()[mod->name];
    rec.mod = mod;
    return rec;
}

// bus tells which of platform and i2c is set; drv points at the device_driver embedded in that
// one.
struct DriverRecord {
    Bus bus;
    ::platform_driver* platform = nullptr;
    ::i2c_driver* i2c = nullptr;
    ::device_driver* drv = nullptr;
};

// The driver core's big lock, as the device lock and the bus's klist are
// in the kernel: probe and remove of different devices never overlap.
std::recursive_mutex core_mutex;
// Kept in registration order, which is the order in which a new device tries them.
std::vector<DriverRecord> drivers;
// Held by pointer so that a device's address stays the same while the list changes.
std::vector<std::unique_ptr<DeviceRecord>> devices;
// Collected while unbinding and handed out by shutdown_driver_core().
std::vector<std::string> core_problems;

// Compares addresses, so an unlisted device gives NULL. Callers hold core_mutex.
DeviceRecord* record_of(const ::device& dev)
{
    for (auto& d : devices) {
        if (d->dev() == &dev)
            return d.get();
    }
    return nullptr;
}

// A NULL table or an empty name ends the search with NULL.
const ::i2c_device_id* i2c_match_id(const ::i2c_device_id* id, const ::i2c_client& client)
{
    for (; id && id->name[0]; ++id) {
        if (!std::strcmp(client.name, id->name))
            return id;
    }
    return nullptr;
}

// The device tree is tried first; the I2C name table is a fallback for clients it does not match.
bool matches(const DriverRecord& drv, const DeviceRecord& dev)
{
    if (drv.bus != dev.bus)
        return false;
    if (of_node_matches(dev.dev()->of_node, drv.drv->of_match_table))
        return true;
    return dev.bus == Bus::i2c && i2c_match_id(drv.i2c->id_table, *dev.client);
}

void check_unbound(::device& dev, const char* driver)
{
    if (dev.driver_data)
        fail_loudly("driver data left after unbinding");
    // Attribute groups the driver left behind are recorded, then dropped so that the next binding
    // does not meet them.
    if (sysfs_group_count(dev) == 0)
        return;
    core_problems.push_back(std::string(driver) + " left attribute files on " + dev_name(&dev));
    sysfs_drop_dir(dev);
}

int probe(DriverRecord& drv, DeviceRecord& rec)
{
    ::device& dev = *rec.dev();
    // Set before the callback, so dev_driver_string() names the driver during probe.
    dev.driver = drv.drv;
    int ret;
    // An I2C client matched by the device tree gets a NULL id unless its name is in the id table
    // too.
    if (rec.bus == Bus::platform)
        ret = drv.platform->probe(rec.platform.get());
    else
        ret = drv.i2c->probe(rec.client.get(), i2c_match_id(drv.i2c->id_table, *rec.client));
    if (ret == 0)
        return 0;
    if (ret > 0)
        fail_loudly("probe returned a positive value");
    // These two errors mean the driver declined the device, so they are not logged.
    if (ret != -ENODEV && ret != -ENXIO)
        printk(KERN_WARNING "%s: probe of %s failed with error %d\n", drv.drv->name,
               dev_name(&dev), ret);
    // Resources go first, while driver_data is still there for their release functions to use.
    devres_release_all(dev);
    dev.driver_data = nullptr;
    dev.driver = nullptr;
    check_unbound(dev, drv.drv->name);
    return ret;
}

// Does nothing on an unbound device. The driver must still be in drivers, so unregister_driver()
// erases it only afterwards.
void release_driver(DeviceRecord& rec)
{
    ::device& dev = *rec.dev();
    if (!dev.driver)
        return;
    auto it = std::find_if(drivers.begin(), drivers.end(),
                           [&](const DriverRecord& d) { return d.drv == dev.driver; });
    if (it == drivers.end())
        fail_loudly("device bound to an unregistered driver");
    int ret;
    // A missing remove callback counts as success.
    if (rec.bus == Bus::platform)
        ret = it->platform->remove ? it->platform->remove(rec.platform.get()) : 0;
    else
        ret = it->i2c->remove ? it->i2c->remove(rec.client.get()) : 0;
    // An error is noted, but unbinding goes on: the device cannot stay with a driver that is
    // leaving.
    if (ret)
        core_problems.push_back(std::string(it->drv->name) + " remove returned " +
                                std::to_string(ret));
    devres_release_all(dev);
    dev.driver_data = nullptr;
    dev.driver = nullptr;
    check_unbound(dev, it->drv->name);
}

int register_driver(DriverRecord drv)
{
    std::lock_guard lock(core_mutex);
    if (!drv.drv->name)
        fail_loudly("driver without a name");
    // Names need to be unique per bus only; a platform and an I2C driver may share one.
    for (const auto& d : drivers) {
        if (d.bus == drv.bus && !std::strcmp(d.drv->name, drv.drv->name))
            return -EBUSY;
    }
    // Listed before probing, because release_driver() looks the driver up here.
    drivers.push_back(drv);
    // Attach to every unbound device it matches; a failed probe is not
    // the registration's failure.
    for (auto& dev : devices) {
        if (!dev->dev()->driver && matches(drivers.back(), *dev))
            probe(drivers.back(), *dev);
    }
    return 0;
}

void unregister_driver(const ::device_driver* drv)
{
    std::lock_guard lock(core_mutex);
    auto it = std::find_if(drivers.begin(), drivers.end(),
                           [&](const DriverRecord& d) { return d.drv == drv; });
    if (it == drivers.end())
        fail_loudly("unregistering a driver that is not registered");
    for (auto& dev : devices) {
        if (dev->dev()->driver == drv)
            release_driver(*dev);
    }
    // Searched again because a remove callback that changed drivers would have invalidated the
    // earlier iterator.
    drivers.erase(std::find_if(drivers.begin(), drivers.end(),
                               [&](const DriverRecord& d) { return d.drv == drv; }));
}

void attach_new_device(DeviceRecord& rec)
{
    for (auto& drv : drivers) {
        if (matches(drv, rec)) {
            probe(drv, rec);
            // Stops at the first match, even when its probe fails.
            return;
        }
    }
}

std::string alias_of(const ::of_device_id& id)
{
    // As modpost writes it: name, type and compatible, with wildcards.
    std::string alias = "of:N";
    // An entry with just the compatible "a,b" becomes of:N*T*Ca,b.
    alias += id.name[0] ? id.name : "*";
    alias += "T";
    alias += id.type[0] ? id.type : "*";
    if (id.compatible[0])
        alias += std::string("C") + id.compatible;
    return alias;
}

}  // namespace

::device* DeviceRecord::dev()
{
    // Every bus other than platform is taken as I2C, so client must be set for those.
    return bus == Bus::platform ? &platform->dev : &client->dev;
}

const ::device* DeviceRecord::dev() const
{
    return const_cast<DeviceRecord*>(this)->dev();
}

// The device must have been through init_device() and have its of_node set, since probe may run
// before this returns.
void add_device(std::unique_ptr<DeviceRecord> rec)
{
    std::lock_guard lock(core_mutex);
    devices.push_back(std::move(rec));
    attach_new_device(*devices.back());
}

host_device& host_of(const ::device& dev)
{
    if (!dev.host)
        fail_loudly("device unknown to the host layer");
    return *dev.host;
}

namespace {
// Owns the host-side data that dev.host points to; destroy_device() ends its life.
std::map<const ::device*, std::unique_ptr<host_device>> host_devices;
}

void init_device(::device& dev, const std::string& name, Bus bus)
{
    auto& owned = host_devices[&dev];
    owned = std::make_unique<host_device>();
    dev.host = owned.get();
    dev.host->name = name;
    dev.host->bus = bus;
    // Points into the string owned by the host data, so it is valid until destroy_device().
    dev.kobj.name = dev.host->name.c_str();
    dev.host->dir_node.dir = &dev;
    dev.kobj.sd = &dev.host->dir_node;
}

void destroy_device(::device& dev)
{
    // What the device itself holds goes with it, bound or not.
    devres_release_all(dev);
    sysfs_drop_dir(dev);
    // Cleared only now, because releasing the resources above goes through host_of().
    dev.host = nullptr;
    host_devices.erase(&dev);
}

void devres_add(::device& dev, Devres res)
{
    host_of(dev).devres.push_back(std::move(res));
}

void devres_release_all(::device& dev)
{
    auto& list = host_of(dev).devres;
    while (!list.empty()) {
        // Last added, first released: A, B, C go as C, B, A. Each is taken off the list before its
        // release runs, and anything a release adds is released too.
        Devres res = std::move(list.back());
        list.pop_back();
        res.release();
    }
}

int devres_live(const ::device& dev)
{
    return static_cast<int>(host_of(dev).devres.size());
}

// Gives -ENOENT for an unknown module and -EEXIST for a loaded one. A failed init leaves it
// unloaded, so loading can be tried again.
int load_module(const std::string& name)
{
    auto it = modules().find(name);
    if (it == modules().end())
        return -ENOENT;
    ModuleRecord& rec = it->second;
    if (rec.loaded)
        return -EEXIST;
    const int ret = rec.init ? rec.init() : 0;
    if (ret == 0)
        rec.loaded = true;
    return ret;
}

void unload_module(const std::string& name)
{
    auto it = modules().find(name);
    if (it == modules().end() || !it->second.loaded)
        fail_loudly("unloading module " + name + ", which is not loaded");
    if (!it->second.exit)
        fail_loudly("module " + name + " has no exit function and cannot be unloaded");
    // The exit function runs while the module still counts as loaded.
    it->second.exit();
    it->second.loaded = false;
}

bool module_loaded(const std::string& name)
{
    auto it = modules().find(name);
    return it != modules().end() && it->second.loaded;
}

// Returns the first value stored under key, or an empty string.
std::string ModuleInfo::tag(const std::string& key) const
{
    for (const auto& [k, v] : tags) {
        if (k == key)
            return v;
    }
    return {};
}

ModuleInfo module_info(const std::string& name)
{
    auto it = modules().find(name);
    if (it == modules().end())
        return {};
    ModuleInfo info{name, it->second.tags, {}};
    for (const auto* table : it->second.of_tables) {
        for (const auto* id = table; id->name[0] || id->type[0] || id->compatible[0]; ++id) {
            info.aliases.push_back(alias_of(*id));
            // The second form also covers devices with further compatible strings: of:N*T*Ca,b is
            // followed by of:N*T*Ca,bC*.
            info.aliases.push_back(alias_of(*id) + "C*");
        }
    }
    for (const auto* table : it->second.i2c_tables) {
        for (const auto* id = table; id->name[0]; ++id)
            info.aliases.push_back(std::string("i2c:") + id->name);
    }
    return info;
}

::platform_device& add_platform_device(DtNode& node)
{
    auto rec = std::make_unique<DeviceRecord>();
    rec->bus = Bus::platform;
    rec->platform = std::make_unique<::platform_device>();
    std::string name = node.name;
    if (!node.regs.empty()) {
        char unit[32];
        std::snprintf(unit, sizeof(unit), "%llx.", static_cast<unsigned long long>(node.regs[0]->address));
        // A node "serial" whose first range is at 0xff650000 becomes "ff650000.serial"; without
        // ranges the name stays plain.
        name = unit + name;
    }
    init_device(rec->platform->dev, name, Bus::platform);
    rec->platform->name = rec->platform->dev.host->name.c_str();
    rec->platform->id = -1;
    // Must come before add_device(), where matching reads it.
    rec->platform->dev.of_node = &node;
    ::platform_device& pdev = *rec->platform;
    // The device is on the heap, so pdev stays valid after rec is moved into the list.
    add_device(std::move(rec));
    return pdev;
}

void remove_device(::device& dev)
{
    std::lock_guard lock(core_mutex);
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const auto& d) { return d->dev() == &dev; });
    if (it == devices.end())
        fail_loudly("removing a device that does not exist");
    // The driver lets go first, then the device's own state, and last the record, whose erasure
    // frees the memory dev refers to.
    release_driver(**it);
    destroy_device(dev);
    devices.erase(it);
}

int bind_device(::device& dev, const std::string& driver)
{
    std::lock_guard lock(core_mutex);
    DeviceRecord* rec = record_of(dev);
    if (!rec)
        return -ENODEV;
    for (auto& drv : drivers) {
        if (drv.bus == rec->bus && driver == drv.drv->name) {
            // Checked before matching, so a bound device gives -EBUSY even if this driver would
            // not fit.
            if (dev.driver)
                return -EBUSY;
            if (!matches(drv, *rec))
                return -ENODEV;
            // Unlike in registration, a probe error is passed to the caller.
            return probe(drv, *rec);
        }
    }
    return -ENODEV;
}

int unbind_device(::device& dev)
{
    std::lock_guard lock(core_mutex);
    DeviceRecord* rec = record_of(dev);
    if (!rec || !dev.driver)
        return -ENODEV;
    release_driver(*rec);
    return 0;
}

std::string bound_driver(const ::device& dev)
{
    std::lock_guard lock(core_mutex);
    return dev.driver ? dev.driver->name : "";
}

void reset_driver_core()
{
    std::lock_guard lock(core_mutex);
    // Releases managed resources without calling any driver's remove.
    for (auto& dev : devices)
        destroy_device(*dev->dev());
    devices.clear();
    drivers.clear();
    core_problems.clear();
    // The records themselves stay, because the constructors that filled them run only once.
    for (auto& [name, rec] : modules())
        rec.loaded = false;
}

void shutdown_driver_core(std::vector<std::string>& out)
{
    std::lock_guard lock(core_mutex);
    // Modules leave first, while the devices still exist, so their drivers get to unbind normally.
    for (auto& [name, rec] : modules()) {
        if (rec.loaded)
            unload_module(name);
    }
    for (const auto& drv : drivers)
        out.push_back(std::string("driver ") + drv.drv->name + " still registered after its module left");
    // Runs before drivers is cleared, since unbinding a device needs its driver's entry.
    while (!devices.empty())
        remove_device(*devices.back()->dev());
    // Copied after the removals, which can add problems of their own.
    out.insert(out.end(), core_problems.begin(), core_problems.end());
    drivers.clear();
    core_problems.clear();
}

}  // namespace host

extern "C" {

void host_module_init_fn(struct module* mod, int (*fn)(void))
{
    host::module_record(mod).init = fn;
}

void host_module_exit_fn(struct module* mod, void (*fn)(void))
{
    host::module_record(mod).exit = fn;
}

void host_module_info(struct module* mod, const char* tag, const char* value)
{
    host::module_record(mod).tags.emplace_back(tag, value);
}

void host_module_of_table(struct module* mod, const struct of_device_id* table)
{
    host::module_record(mod).of_tables.push_back(table);
}

void host_module_i2c_table(struct module* mod, const struct i2c_device_id* table)
{
    host::module_record(mod).i2c_tables.push_back(table);
}

const char* dev_name(const struct device* dev)
{
    // Owned by the host data: the pointer is good until the device is destroyed.
    return host::host_of(*dev).name.c_str();
}

const char* dev_driver_string(const struct device* dev)
{
    if (dev->driver)
        return dev->driver->name;
    // An unbound device is named after its bus instead.
    switch (host::host_of(*dev).bus) {
    case host::Bus::platform:
        return "platform";
    case host::Bus::i2c:
        return "i2c";
    case host::Bus::none:
        break;
    }
    return "";
}

int __platform_driver_register(struct platform_driver* drv, struct module* owner)
{
    // Set before registering, because probe can run inside register_driver().
    drv->driver.owner = owner;
    return host::register_driver({host::Bus::platform, drv, nullptr, &drv->driver});
}

void platform_driver_unregister(struct platform_driver* drv)
{
    host::unregister_driver(&drv->driver);
}

int i2c_register_driver(struct module* owner, struct i2c_driver* driver)
{
    driver->driver.owner = owner;
    // The platform slot stays NULL; the Bus value steers later code to the I2C one.
    return host::register_driver({host::Bus::i2c, nullptr, driver, &driver->driver});
}

void i2c_del_driver(struct i2c_driver* driver)
{
    host::unregister_driver(&driver->driver);
}

}  // extern "C"
