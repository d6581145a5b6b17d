// The device-tree model, node references and register mappings.
#include <map>
#include <mutex>

extern "C" {
#include <linux/io.h>
#include <linux/of.h>
#include <linux/of_address.h>
}

#include "host/devicetree.hpp"
#include "internal.hpp"

namespace host {
namespace {

// Models a device tree in memory and serves the driver calls that look up nodes, count references
// and map registers. Register words live in vectors owned by the nodes; of_iomap() hands out
// pointers into them, and host_readl() and host_writel() check each address against the live
// mappings first. One non-recursive mutex guards the nodes, counts and mappings. Leaks must be
// collected before reset_devicetree(), which erases the evidence.
std::mutex dt_mutex;
// Held by pointer so that a node's address survives growth of the vector; drivers and devices keep
// such addresses.
std::vector<std::unique_ptr<DtNode>> nodes;
bool iomap_fails = false;

struct Mapping {
    // Not owned: it points at the words inside the node's register range.
    std::vector<std::uint32_t>* words;
    int count;  // a range may be mapped more than once at a time
};
// Keyed by the address of the range's first word, which is also what of_iomap() returns.
std::map<const void*, Mapping> mappings;

// The mapping that holds [addr, addr + 4).
const Mapping& mapping_of(const volatile void* addr)
{
    // The caller holds dt_mutex. With two words (8 bytes), offset 4 passes, offset 2 fails as
    // unaligned, and offset 6 is outside because 6 + 4 exceeds 8.
    const auto* p = const_cast<const char*>(static_cast<const volatile char*>(addr));
    for (const auto& [base, m] : mappings) {
        const auto* b = static_cast<const char*>(base);
        if (p >= b && p + 4 <= b + m.words->size() * 4) {
            if ((p - b) % 4)
                fail_loudly("unaligned 32-bit register access");
            return m;
        }
    }
    fail_loudly("register access outside every mapping");
}

}  // namespace

DtNode& add_dt_node(const std::string& name, const std::string& compatible)
{
    std::lock_guard lock(dt_mutex);
    auto node = std::make_unique<DtNode>();
    node->name = name;
    // With an empty compatible the node gets none, so no match table can match it.
    if (!compatible.empty())
        node->compatible.push_back(compatible);
    nodes.push_back(std::move(node));
    return *nodes.back();
}

void add_gpio_property(DtNode& node, const std::string& con_id, GpioChip& chip, unsigned offset,
                       GpioPolarity polarity)
{
    std::lock_guard lock(dt_mutex);
    node.gpios.push_back({con_id, &chip, offset, polarity == GpioPolarity::active_low});
}

std::vector<std::uint32_t>& add_reg_range(DtNode& node, std::uint64_t address, std::size_t size)
{
    std::lock_guard lock(dt_mutex);
    auto range = std::make_unique<DtNode::RegRange>();
    range->address = address;
    // Rounds up to whole words, all zero: a size of 5 gives two.
    range->words.assign((size + 3) / 4, 0);
    node.regs.push_back(std::move(range));
    // The range is on the heap, so this reference stays valid when more ranges are added.
    return node.regs.back()->words;
}

int node_references(const DtNode& node)
{
    std::lock_guard lock(dt_mutex);
    return node.references;
}

void fail_iomap(bool fail)
{
    std::lock_guard lock(dt_mutex);
    iomap_fails = fail;
}

int mappings_live()
{
    std::lock_guard lock(dt_mutex);
    int n = 0;
    // A range mapped twice counts as two.
    for (const auto& [base, m] : mappings)
        n += m.count;
    return n;
}

bool of_node_matches(const DtNode* node, const ::of_device_id* table)
{
    if (!node || !table)
        return false;
    // The table ends where all three strings are empty, but a match is decided by compatible
    // alone.
    for (; table->compatible[0] || table->name[0] || table->type[0]; ++table) {
        for (const auto& c : node->compatible) {
            if (c == table->compatible)
                return true;
        }
    }
    return false;
}

void reset_devicetree()
{
    std::lock_guard lock(dt_mutex);
    // Frees the nodes, so node pointers and register references obtained earlier dangle from here
    // on.
    nodes.clear();
    mappings.clear();
    iomap_fails = false;
}

void collect_devicetree_problems(std::vector<std::string>& out)
{
    std::lock_guard lock(dt_mutex);
    for (const auto& node : nodes) {
        if (node->references)
            out.push_back("node " + node->name + " holds " + std::to_string(node->references) +
                          " reference(s) never put");
    }
    if (!mappings.empty())
        out.push_back("register mapping(s) never unmapped");
}

}  // namespace host

using host::dt_mutex;

extern "C" {

struct device_node* of_node_get(struct device_node* node)
{
    if (node) {
        std::lock_guard lock(dt_mutex);
        ++node->references;
    }
    return node;
}

void of_node_put(struct device_node* node)
{
    if (!node)
        return;
    std::lock_guard lock(dt_mutex);
    // A put that takes the count below zero had no matching get, and fails loudly.
    if (--node->references < 0)
        host::fail_loudly("of_node_put on node " + node->name + " without a reference");
}

// Searches the nodes after from (all of them when from is NULL), drops the
// reference on from and returns the match with a reference taken.
struct device_node* of_find_node_by_name(struct device_node* from, const char* name)
{
    device_node* found = nullptr;
    {
        std::lock_guard lock(dt_mutex);
        // With a starting node, everything up to and including it is skipped; if it is not in the
        // list, nothing is found.
        bool after = from == nullptr;
        for (const auto& node : host::nodes) {
            if (!after) {
                after = node.get() == from;
                continue;
            }
            if (node->name == name) {
                found = node.get();
                // Taken under the same lock as the search, so the match is returned already
                // counted.
                ++found->references;
                break;
            }
        }
    }
    // Outside the locked block, because of_node_put() takes dt_mutex itself.
    of_node_put(from);
    return found;
}

void __iomem* of_iomap(struct device_node* node, int index)
{
    std::lock_guard lock(dt_mutex);
    if (host::iomap_fails || !node || index < 0 ||
        static_cast<std::size_t>(index) >= node->regs.size())
        return nullptr;
    auto& words = node->regs[static_cast<std::size_t>(index)]->words;
    // Each mapping gets an address of its own, as ioremap gives.
    auto* base = static_cast<std::uint32_t*>(static_cast<void*>(words.data()));
    // A new entry starts with a count of 0; mapping the same range again finds the existing entry
    // and raises its count.
    auto& m = host::mappings[base];
    m.words = &words;
    ++m.count;
    return base;
}

void iounmap(volatile void __iomem* addr)
{
    std::lock_guard lock(dt_mutex);
    auto it = host::mappings.find(const_cast<const void*>(addr));
    if (it == host::mappings.end())
        host::fail_loudly("iounmap of an address that is not mapped");
    // A range mapped twice stays accessible until the second unmap.
    if (--it->second.count == 0)
        host::mappings.erase(it);
}

u32 host_readl(const volatile void __iomem* addr)
{
    std::lock_guard lock(dt_mutex);
    // Called for its checks; the returned mapping is not needed.
    host::mapping_of(addr);
    return *static_cast<const volatile u32*>(addr);
}

void host_writel(u32 value, volatile void __iomem* addr)
{
    std::lock_guard lock(dt_mutex);
    host::mapping_of(addr);
    *static_cast<volatile u32*>(addr) = value;
}

}  // extern "C"
