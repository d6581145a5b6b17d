// kmalloc() and devm_kmalloc() with accounting and injected failures.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <linux/device.h>
#include <linux/errno.h>
#include <linux/slab.h>
}

#include "host/memory.hpp"
#include "internal.hpp"

namespace host {
namespace {

// Each block handed out is entered in a map by address and size, and release() must find it there,
// which is how a double free or a foreign pointer is caught. The devm_ calls use the same
// allocate() and hand devres_add() a callback that ends in release(), so their blocks are counted
// like the others. One mutex guards the map, the totals and the failure countdown. reset_memory()
// frees whatever is still recorded, so a pointer from before it must not be released afterwards.
std::mutex memory_mutex;
std::map<const void*, std::size_t> blocks;
MemoryStats stats;
// Zero means that no failure is pending. Set to 3, it lets two allocations pass and fails the
// third, then stays at zero.
std::size_t fail_countdown = 0;

void* allocate(std::size_t size, gfp_t flags)
{
    std::lock_guard lock(memory_mutex);
    // Testing for zero first keeps the unsigned counter from wrapping round.
    if (fail_countdown && --fail_countdown == 0)
        return nullptr;
    // Never zero bytes: every block must have an address of its own.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        fail_loudly("host out of memory");
    if (flags & __GFP_ZERO)
        std::memset(p, 0, size);
    else
        std::memset(p, 0xa5, size);  // poison: nothing may rely on it
    blocks.emplace(p, size);
    ++stats.allocations;
    ++stats.live_blocks;
    stats.live_bytes += size;
    return p;
}

void release(const void* p)
{
    if (!p)
        return;
    std::size_t size;
    {
        std::lock_guard lock(memory_mutex);
        auto it = blocks.find(p);
        if (it == blocks.end())
            fail_loudly("kfree of memory that was never allocated (or freed twice)");
        size = it->second;
        blocks.erase(it);
        --stats.live_blocks;
        stats.live_bytes -= size;
    }
    // Must come before the free: until then no other thread can be given this address range.
    forget_work_in(p, size);
    std::free(const_cast<void*>(p));
}

}  // namespace

MemoryStats memory_stats()
{
    std::lock_guard lock(memory_mutex);
    return stats;
}

void fail_allocation(std::size_t nth)
{
    std::lock_guard lock(memory_mutex);
    fail_countdown = nth;
}

void reset_memory()
{
    std::lock_guard lock(memory_mutex);
    for (auto& [p, size] : blocks)
        std::free(const_cast<void*>(p));
    blocks.clear();
    stats = {};
    fail_countdown = 0;
}

void collect_memory_problems(std::vector<std::string>& out)
{
    std::lock_guard lock(memory_mutex);
    if (stats.live_blocks)
        out.push_back("leaked " + std::to_string(stats.live_blocks) + " allocation(s), " +
                      std::to_string(stats.live_bytes) + " bytes");
}

}  // namespace host

extern "C" void* kmalloc(size_t size, gfp_t flags)
{
    return host::allocate(size, flags);
}

extern "C" void kfree(const void* ptr)
{
    host::release(ptr);
}

extern "C" void* devm_kmalloc(struct device* dev, size_t size, gfp_t gfp)
{
    void* p = host::allocate(size, gfp);
    if (!p)
        return nullptr;
    host::devres_add(*dev, {[p] { host::release(p); }, p, size});
    return p;
}

extern "C" int devm_add_action_or_reset(struct device* dev, void (*action)(void*), void* data)
{
    // The kernel allocates a record for the action: that can fail too.
    void* record = host::allocate(2 * sizeof(void*), 0);
    // On failure the action has already run when the caller sees the error, so the caller must not
    // undo the same thing again.
    if (!record) {
        action(data);
        return -ENOMEM;
    }
    // The record stays in the accounting until the callback runs.
    host::devres_add(*dev, {[action, data, record] {
                                action(data);
                                host::release(record);
                            },
                            record, 2 * sizeof(void*)});
    return 0;
}
