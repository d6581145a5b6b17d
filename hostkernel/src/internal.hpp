// What the parts of the host layer share with each other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <linux/device.h>
}

#include "host/devicetree.hpp"
#include "host/gpio.hpp"
#include "host/klog.hpp"

namespace host {

struct SysfsDir;
struct SysfsFileNode;

[[noreturn]] void fail_loudly(const std::string& why);

// Device-managed resources, released newest first.
struct Devres {
    std::function<void()> release;
    const void* block = nullptr;  // for memory: the block
    std::size_t size = 0;
};

enum class Bus { platform, i2c, none };

// A test's hook into the model: set by one task and run on the task that
// comes by, outside the model's own locks, so that it may block there or
// call into the model again. An empty function clears it.
template <typename... Args>
class TestHook {
public:
    void set(std::function<void(Args...)> fn)
    {
        std::lock_guard lock(mutex_);
        fn_ = fn ? std::make_shared<const std::function<void(Args...)>>(std::move(fn)) : nullptr;
    }
    void run(Args... args) const
    {
        std::shared_ptr<const std::function<void(Args...)>> fn;
        {
            std::lock_guard lock(mutex_);
            fn = fn_;
        }
        if (fn)
            (*fn)(args...);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::function<void(Args...)>> fn_;
};

}  // namespace host

// A sysfs directory or file, as sysfs_get_dirent() hands it out: the
// device's directory is one, embedded in its host_device; a file's is made
// per reference.
struct kernfs_node {
    ::device* dir = nullptr;
    std::shared_ptr<host::SysfsFileNode> file;
};

struct host_device {
    std::string name;
    kernfs_node dir_node;
    host::Bus bus = host::Bus::none;
    std::vector<host::Devres> devres;
    std::shared_ptr<host::SysfsDir> sysfs;  // created with the first group
};

struct device_node {
    std::string name;
    std::vector<std::string> compatible;
    struct GpioProperty {
        std::string con_id;
        host::GpioChip* chip;
        unsigned offset;
        bool active_low;
    };
    std::vector<GpioProperty> gpios;
    struct RegRange {
        std::uint64_t address;
        std::vector<std::uint32_t> words;
    };
    std::vector<std::unique_ptr<RegRange>> regs;
    int references = 0;
};

namespace host {

// Each part resets its own state for a fresh kernel.
void reset_log();
void reset_clock();
void reset_memory();
void reset_gpio();
void reset_devicetree();
void reset_sysfs();
void reset_i2c();
void reset_driver_core();

// Problems left at shutdown, one line each.
void collect_memory_problems(std::vector<std::string>& out);
void collect_gpio_problems(std::vector<std::string>& out);
void collect_devicetree_problems(std::vector<std::string>& out);
void collect_sysfs_problems(std::vector<std::string>& out);
void collect_clock_problems(std::vector<std::string>& out);


void record_log(LogLevel level, const ::device* dev, const std::string& text);

// Work items whose memory is being freed must be idle.
void forget_work_in(const void* block, std::size_t size);

host_device& host_of(const ::device& dev);
void init_device(::device& dev, const std::string& name, Bus bus);
void destroy_device(::device& dev);
void devres_release_all(::device& dev);
void devres_add(::device& dev, Devres res);

SysfsDir& sysfs_dir(::device& dev);
std::size_t sysfs_group_count(::device& dev);
void sysfs_drop_dir(::device& dev);

// Matching by compatible string, for both buses.
bool of_node_matches(const DtNode* node, const ::of_device_id* table);

}  // namespace host
