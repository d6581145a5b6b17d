// The device-tree model: named nodes with compatible strings, GPIO
// properties and register ranges backed by simulated registers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/gpio.hpp"

struct device_node;

namespace host {

using DtNode = ::device_node;

enum class GpioPolarity { active_high, active_low };

// Adds a node at the end of the tree; nodes are searched in this order.
DtNode& add_dt_node(const std::string& name, const std::string& compatible = {});

// "<con_id>-gpios = <&chip offset flags>"
void add_gpio_property(DtNode& node, const std::string& con_id, GpioChip& chip,
                       unsigned offset, GpioPolarity polarity = GpioPolarity::active_high);

// Adds a register range of size bytes at a physical address; returns the
// simulated registers as 32-bit words.
std::vector<std::uint32_t>& add_reg_range(DtNode& node, std::uint64_t address, std::size_t size);

// References taken on a node (of_find_node_by_name, of_node_get) and not
// yet put back.
int node_references(const DtNode& node);

// Makes every later of_iomap() fail until cleared.
void fail_iomap(bool fail);
int mappings_live();

}  // namespace host
