/*
 * Sets up a simulated microcontroller with a bus, a reset line and a device tree node, and works
 * out independently what reads and stores of its files must give. The constructor puts answers,
 * mode and line in place first, since the driver may talk to the microcontroller as soon as load()
 * adds the client. dev() dereferences that client, so it needs load() before it.
 */
#include "oxel_rig.hpp"

#include <cstdio>

#include "oracles.hpp"

namespace robustness {

OxelRig::OxelRig(host::OxelMcu::Mode mode, const std::map<std::uint8_t, std::uint8_t>& answers,
                 bool reset_line)
    : bus_(host::add_i2c_adapter(0)),
      chip_(&host::add_gpio_chip("gpio-oxel", 4)),
      node_(&host::add_dt_node("oxel", "velkrant,oxel"))
{
    bus_.attach(address, mcu);
    chip_->drive(reset_offset, true);  // pulled up: logical 1, at rest
    mcu.connect_reset(*chip_, reset_offset);
    mcu.set_mode(mode);
    for (const auto& [command, answer] : answers)
        mcu.set_answer(command, answer);
    // Without reset_line the line still exists and rests high on the controller, but the node does
    // not mention it.
    if (reset_line)
        host::add_gpio_property(*node_, "external_ctrl_tx", *chip_, reset_offset);
}

void OxelRig::load()
{
    if (host::load_module("oxel") != 0)
        std::fprintf(stderr, "oxel failed to load\n");
    // The client is created once and kept, so a later load() does not put a second device at the
    // same address.
    if (!client_)
        client_ = &host::add_i2c_client(bus_, "oxel", address, node_);
}

bool OxelRig::line_logical() const
{
    return chip_->level(reset_offset);
}

bool OxelRig::line_requested() const
{
    return chip_->is_requested(reset_offset);
}

std::vector<std::string> OxelRig::log() const
{
    // Indexed by the numeric level, so the order must stay that of the kernel's severities: err is
    // 3.
    static const char* const levels[] = {"emerg", "alert", "crit", "err",
                                         "warning", "notice", "info", "debug"};
    std::vector<std::string> out;
    for (const auto& rec : host::klog()) {
        if (client_ && rec.device == dev_name(&client_->dev))
            out.push_back(std::string(levels[static_cast<int>(rec.level)]) + ": " + rec.text);
    }
    return out;
}

const std::vector<std::string>& oxel_query_files()
{
    static const std::vector<std::string> files = {"device_version", "device_mode", "module_power",
                                                   "module_boot_failures"};
    return files;
}

std::uint8_t query_command(const std::string& file)
{
    if (file == "device_version")
        return 0x00;
    if (file == "device_mode")
        return 0x01;
    if (file == "module_power")
        return 0x21;
    // Any other name ends up here too, while expect_query() throws from names.at() for a name it
    // does not know.
    return 0x22;
}

QueryExpectation expect_query(const std::string& file, std::optional<std::uint8_t> answer,
                              bool write_fails)
{
    static const std::map<std::string, std::string> names = {
        {"device_version", "version"}, {"device_mode", "mode"},
        {"module_power", "power_state"}, {"module_boot_failures", "boot_failures"}};
    const std::string name = names.at(file);
    // Tested before the answer: once the command byte fails to go out, what the microcontroller
    // would have answered no longer matters.
    if (write_fails)
        return {"unknown", {"err: Unable to write " + name + " command byte"}};
    if (!answer)
        return {"unknown", {"err: Unable to read device " + name}};
    if (file == "module_power") {
        if (*answer == 1)
            return {"asserted", {}};
        if (*answer == 0)
            return {"deasserted", {}};
        return {"unknown", {"err: Module Power: Invalid power state: " + std::to_string(*answer)}};
    }
    // Only the failure count ends in a newline: an answer of 7 reads "7\n" there, but "7" from
    // device_mode.
    return {std::to_string(*answer) + (file == "module_boot_failures" ? "\n" : ""), {}};
}

std::optional<std::uint8_t> store_value(const std::string& file, const std::string& text)
{
    // streq() allows one trailing newline, so "assert\n" gives 1 just as "assert" does; a text
    // matching no word gives nothing.
    if (file == "module_power") {
        if (streq(text, "assert"))
            return 1;
        if (streq(text, "deassert"))
            return 0;
        return std::nullopt;
    }
    if (streq(text, "off"))
        return 0;
    if (streq(text, "red"))
        return 2;
    if (streq(text, "green"))
        return 3;
    return std::nullopt;
}

}  // namespace robustness
