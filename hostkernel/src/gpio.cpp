// Simulated GPIO controllers and the descriptor interface.
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <linux/device.h>
#include <linux/err.h>
#include <linux/errno.h>
#include <linux/gpio/consumer.h>
}

#include "host/clock.hpp"
#include "host/gpio.hpp"
#include "internal.hpp"

// Models GPIO lines whose stored level is physical, while drivers read and write logical values
// through descriptors that may be active low. devm_gpiod_get claims a line found through the
// device's tree node and registers a release with the device's managed resources, which gives the
// line back. Requests, sets and releases go into an event log, while reads and writes also reach
// the test's access hook. One mutex guards chips, events and counters, and is dropped by the value
// accessors before the hook runs.
struct gpio_desc {
    host::GpioChip* chip;
    unsigned offset;
    bool active_low;
    std::string con_id;
};

namespace host {
namespace {

std::recursive_mutex gpio_mutex;
std::vector<std::unique_ptr<GpioChip>> chips;
std::vector<GpioEvent> events;
std::map<std::string, int> request_failures;
int descriptors_live = 0;
TestHook<const GpioAccess&> access_hook;

// Takes no lock itself; the caller holds gpio_mutex. The event records the line as it is now, so
// direction and level must be updated before the call.
void log_event(GpioEvent::Kind kind, const gpio_desc& desc, bool changed)
{
    const GpioChip::Line& line = desc.chip->line(desc.offset);
    events.push_back({now_us(), kind, desc.chip->label(), desc.offset, desc.con_id, line.output,
                      line.level, changed});
}

// Expects a physical level, with active_low already applied. Setting the level a line already has
// is still logged, with changed false.
void set_physical(gpio_desc& desc, bool level, GpioEvent::Kind kind)
{
    GpioChip::Line& line = desc.chip->line(desc.offset);
    const bool changed = line.level != level;
    line.level = level;
    log_event(kind, desc, changed);
}

void run_access_hook(const gpio_desc& desc, bool write, bool level)
{
    // The level handed to the hook is the logical one, unlike the physical level in the events.
    access_hook.run({desc.chip->label(), desc.offset, desc.con_id, write, level});
}

}  // namespace

GpioChip::GpioChip(std::string label, unsigned ngpio) : label_(std::move(label)), lines_(ngpio) {}

GpioChip::Line& GpioChip::line(unsigned offset)
{
    // With 8 lines, offsets 0 to 7 pass and 8 stops the test.
    if (offset >= lines_.size())
        fail_loudly("GPIO offset " + std::to_string(offset) + " beyond " + label_);
    return lines_[offset];
}

const GpioChip::Line& GpioChip::line(unsigned offset) const
{
    return const_cast<GpioChip*>(this)->line(offset);
}

// Plays the outside world on an input: the level is physical, and the change is not logged as an
// event.
void GpioChip::drive(unsigned offset, bool level)
{
    std::lock_guard lock(gpio_mutex);
    Line& l = line(offset);
    if (l.output)
        fail_loudly("driving " + label_ + " line " + std::to_string(offset) +
                    " from outside while it is an output");
    l.level = level;
}

bool GpioChip::level(unsigned offset) const
{
    std::lock_guard lock(gpio_mutex);
    return line(offset).level;
}

bool GpioChip::is_output(unsigned offset) const
{
    std::lock_guard lock(gpio_mutex);
    return line(offset).output;
}

bool GpioChip::is_requested(unsigned offset) const
{
    std::lock_guard lock(gpio_mutex);
    return line(offset).requested;
}

void GpioChip::fail_reads(unsigned offset, int error)
{
    std::lock_guard lock(gpio_mutex);
    // Stays in force for every read of the line until set back to 0, which reads treat as no
    // error.
    line(offset).read_error = error;
}

GpioChip& add_gpio_chip(const std::string& label, unsigned ngpio)
{
    std::lock_guard lock(gpio_mutex);
    // Each chip has its own allocation, so the returned reference and the raw pointers in
    // descriptors survive growth of the vector. They end with reset_gpio.
    chips.push_back(std::make_unique<GpioChip>(label, ngpio));
    return *chips.back();
}

std::vector<GpioEvent> gpio_events()
{
    std::lock_guard lock(gpio_mutex);
    return events;
}

void gpio_events_clear()
{
    std::lock_guard lock(gpio_mutex);
    events.clear();
}

void fail_gpio_request(const std::string& con_id, int error)
{
    std::lock_guard lock(gpio_mutex);
    // The failure applies to this con_id on any device and repeats on each request until cleared
    // with 0. The value goes through ERR_PTR, so it must be a negative errno.
    if (error)
        request_failures[con_id] = error;
    else
        request_failures.erase(con_id);
}

void set_gpio_access_hook(std::function<void(const GpioAccess&)> hook)
{
    access_hook.set(std::move(hook));
}

int gpio_descriptors_live()
{
    std::lock_guard lock(gpio_mutex);
    return descriptors_live;
}

void reset_gpio()
{
    std::lock_guard lock(gpio_mutex);
    chips.clear();
    events.clear();
    request_failures.clear();
    descriptors_live = 0;
    access_hook.set(nullptr);
}

void collect_gpio_problems(std::vector<std::string>& out)
{
    std::lock_guard lock(gpio_mutex);
    // The count falls only when a device's managed resources are released, so a remainder means
    // some device still holds a line.
    if (descriptors_live)
        out.push_back(std::to_string(descriptors_live) + " GPIO descriptor(s) never released");
}

}  // namespace host

using host::gpio_mutex;

extern "C" struct gpio_desc* devm_gpiod_get(struct device* dev, const char* con_id,
                                            enum gpiod_flags flags)
{
    std::unique_lock lock(gpio_mutex);
    const device_node* node = dev->of_node;
    const device_node::GpioProperty* prop = nullptr;
    if (node) {
        for (const auto& p : node->gpios) {
            if (p.con_id == con_id)
                prop = &p;
        }
    }
    if (!prop)
        return static_cast<gpio_desc*>(ERR_PTR(-ENOENT));
    // Checked after the property lookup, so a con_id absent from the node gives -ENOENT even when
    // a failure is set for it.
    if (auto it = host::request_failures.find(con_id); it != host::request_failures.end())
        return static_cast<gpio_desc*>(ERR_PTR(it->second));
    if (!prop->chip->registered())
        return static_cast<gpio_desc*>(ERR_PTR(-EPROBE_DEFER));
    host::GpioChip::Line& line = prop->chip->line(prop->offset);
    if (line.requested)
        return static_cast<gpio_desc*>(ERR_PTR(-EBUSY));

    // The descriptor's record is kernel memory, device-managed like the rest.
    void* record = devm_kmalloc(dev, 1, GFP_KERNEL);
    if (!record)
        return static_cast<gpio_desc*>(ERR_PTR(-ENOMEM));
    auto owned = std::make_shared<gpio_desc>(gpio_desc{prop->chip, prop->offset, prop->active_low, con_id});
    gpio_desc* desc = owned.get();
    line.requested = true;
    line.consumer = con_id;
    ++host::descriptors_live;
    if (flags & GPIOD_FLAGS_BIT_DIR_OUT) {
        // Set before set_physical, whose event copies the direction.
        line.output = true;
        const bool logical = flags & GPIOD_FLAGS_BIT_DIR_VAL;
        // Turns logical into physical: asking for logical 1 on an active-low line gives true !=
        // true, so the line goes low.
        host::set_physical(*desc, logical != desc->active_low, host::GpioEvent::Kind::request);
    } else {
        line.output = false;
        host::log_event(host::GpioEvent::Kind::request, *desc, false);
    }
    // The closure's copy of owned keeps the descriptor alive after this function returns the raw
    // pointer. Release frees the claim but leaves direction and level as they were.
    host::devres_add(*dev, {[owned] {
        gpio_desc* desc = owned.get();
        std::lock_guard release_lock(gpio_mutex);
        host::GpioChip::Line& l = desc->chip->line(desc->offset);
        l.requested = false;
        l.consumer.clear();
        --host::descriptors_live;
        host::log_event(host::GpioEvent::Kind::release, *desc, false);
    }});
    return desc;
}

extern "C" int gpiod_get_value_cansleep(const struct gpio_desc* desc)
{
    // A null descriptor reads as 0, without reaching the hook.
    if (!desc)
        return 0;
    if (IS_ERR(desc))
        host::fail_loudly("gpiod_get_value_cansleep on an error pointer");
    int value;
    {
        std::lock_guard lock(gpio_mutex);
        const host::GpioChip::Line& line = desc->chip->line(desc->offset);
        if (!line.requested)
            host::fail_loudly("read of a released GPIO descriptor");
        // A set read error is returned as it is, and the hook does not run for that read.
        if (line.read_error)
            return line.read_error;
        // A low active-low line gives false != true, so it reads as 1.
        value = line.level != desc->active_low;
    }
    host::run_access_hook(*desc, false, value);
    return value;
}

extern "C" void gpiod_set_value_cansleep(struct gpio_desc* desc, int value)
{
    if (!desc)
        return;
    if (IS_ERR(desc))
        host::fail_loudly("gpiod_set_value_cansleep on an error pointer");
    {
        std::lock_guard lock(gpio_mutex);
        const host::GpioChip::Line& line = desc->chip->line(desc->offset);
        if (!line.requested)
            host::fail_loudly("write of a released GPIO descriptor");
        if (!line.output)
            host::fail_loudly("gpiod_set_value_cansleep on input line " + desc->con_id);
        // The value is reduced to 0 or 1 first: 2 on an active-low line must count as 1 and drive
        // it low, whereas comparing 2 with true directly would drive it high.
        host::set_physical(*desc, (value != 0) != desc->active_low, host::GpioEvent::Kind::set);
    }
    host::run_access_hook(*desc, true, value != 0);
}
