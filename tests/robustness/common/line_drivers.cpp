/*
 * Holds the tables that describe the control-line drivers, and the lookups on them. The driver
 * table is built on first use and then lives until the program ends, so the pointers and
 * references handed out stay valid. The oracles derive their expected results from these entries,
 * so a wrong word, line name or order here shows up as a false problem report.
 */
#include "line_drivers.hpp"

#include <cstdio>
#include <cstdlib>

namespace robustness {
namespace {

// lower and upper differ only in the words a write takes; reads give lower case in both. The match
// is case-sensitive, so "assert" is refused where upper applies.
const Words lower{"assert", "deassert", "asserted", "deasserted"};
const Words upper{"ASSERT", "DEASSERT", "asserted", "deasserted"};
const Words power{"enable", "disable", "enabled", "disabled"};

// A file that only shows its line. Its store words go unused, since expect_store() answers
// Store::none before looking at them.
FileDef ro(const std::string& name, const std::string& line, const Words& words)
{
    return {name, line, Store::none, Show::word, words};
}

// A file that shows one line and sets that same line.
FileDef rw(const std::string& name, const std::string& line, const Words& words)
{
    return {name, line, Store::line, Show::word, words};
}

// The entries are filled by position, so the order of the values must follow LineDriver. Swapping
// two neighbouring strings, such as module and driver, would still compile.
std::vector<LineDriver> make_drivers()
{
    std::vector<LineDriver> drivers;

    // serial_control_lines names no line because its mask spans several. A taken word for an
    // absent line gives -5 here.
    drivers.push_back({"vorskMkII", "vorsk_mkII", "velkrant,vorsk_mkII", -5,
                       {{"remote_int", false}, {"serial_n_invalid", false},
                        {"power_n_fault", false}, {"rts", false}, {"cts", true},
                        {"dsr", true}, {"dtr", false}, {"ri", true}, {"dcd", true}},
                       {ro("remote_int", "remote_int", lower),
                        ro("serial_n_invalid", "serial_n_invalid", lower),
                        ro("power_n_fault", "power_n_fault", lower),
                        {"serial_control_lines", "", Store::mask, Show::mask, {}},
                        rw("serial_cts", "cts", lower), ro("serial_rts", "rts", lower),
                        ro("serial_dtr", "dtr", lower), rw("serial_dsr", "dsr", lower),
                        rw("serial_dcd", "dcd", lower), rw("serial_ri", "ri", lower)},
                       {"dcd", "ri", "dsr", "cts"}});

    drivers.push_back({"pelnoMkIII", "pelno_mkIII", "velkrant,pelno_mkIII", -5,
                       {{"scfg", false}, {"npi_int", true}, {"control_rp_reset", true},
                        {"control_rp_bootmode", true}, {"external_reset", true},
                        {"external_bootmode", true}},
                       {ro("scfg", "scfg", upper), rw("npi_int", "npi_int", upper),
                        rw("control_rp_reset", "control_rp_reset", upper),
                        rw("control_rp_bootmode", "control_rp_bootmode", upper),
                        rw("external_reset", "external_reset", upper),
                        rw("external_bootmode", "external_bootmode", upper)},
                       {"npi_int", "external_reset", "external_bootmode", "control_rp_reset",
                        "control_rp_bootmode"}});

    // rf_power_drain has no file of its own: writing rf_power moves both lines. An absent line
    // gives -22 here, the same result as a refused word. The closing true is needs_power_node,
    // which the other entries leave at false.
    drivers.push_back({"trivaneMkII", "trivane_mkII", "velkrant,trivane_mkII", -22,
                       {{"rf_power", true}, {"rf_power_drain", true}, {"rf_status", false},
                        {"rf_usb", true}, {"rf_control", true}, {"rf_reset", true},
                        {"rf_net_led", false}},
                       {{"rf_power", "rf_power", Store::power, Show::word, power},
                        rw("rf_usb", "rf_usb", power), ro("rf_status", "rf_status", lower),
                        rw("rf_control", "rf_control", lower), rw("rf_reset", "rf_reset", lower),
                        {"config_reset_pin", "", Store::none, Show::power_pin, lower}},
                       {"rf_reset", "rf_control", "rf_usb", "rf_power_drain", "rf_power"},
                       true});

    drivers.push_back({"trivaneMkIII", "trivane_mkIII", "velkrant,trivane_mkIII", -5,
                       {{"control_rp_reset", true}, {"control_rp_bootmode", true}},
                       {rw("control_rp_reset", "control_rp_reset", upper),
                        rw("control_rp_bootmode", "control_rp_bootmode", upper)},
                       {"control_rp_reset", "control_rp_bootmode"}});
    return drivers;
}

}  // namespace

// The pointer refers into this object's vector, so it lasts only as long as the LineDriver does;
// nullptr when no line has that name.
const LineDef* LineDriver::line(std::string_view con_id) const
{
    for (const auto& l : lines) {
        if (l.con_id == con_id)
            return &l;
    }
    return nullptr;
}

const FileDef* LineDriver::file(std::string_view name) const
{
    for (const auto& f : files) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// Pointers into files, kept in attribute order; the same lifetime applies as for file().
std::vector<const FileDef*> LineDriver::writable() const
{
    std::vector<const FileDef*> out;
    for (const auto& f : files) {
        if (f.store != Store::none)
            out.push_back(&f);
    }
    return out;
}

const std::vector<LineDriver>& line_drivers()
{
    // A function-local static is initialised once even when several threads arrive together.
    static const std::vector<LineDriver> drivers = make_drivers();
    return drivers;
}

const LineDriver& line_driver(std::string_view module)
{
    for (const auto& d : line_drivers()) {
        if (d.module == module)
            return d;
    }
    // A string_view need not end in a NUL, hence the explicit length.
    std::fprintf(stderr, "no control-line driver %.*s\n", static_cast<int>(module.size()),
                 module.data());
    std::abort();
}

// The order is part of the expectation: expect_store() lists the settings in it and check_store()
// compares them in sequence. Mask 0x120 gives cts=1, dsr=1, dcd=0, ri=0.
const std::vector<MaskBit>& mask_set_bits()
{
    static const std::vector<MaskBit> bits = {
        {"cts", 0x020}, {"dsr", 0x100}, {"dcd", 0x040}, {"ri", 0x080}};
    return bits;
}

// Adds the inputs rts and dtr, which a read shows but a write cannot change. The order does not
// matter here, as the bits are combined with OR.
const std::vector<MaskBit>& mask_shown_bits()
{
    static const std::vector<MaskBit> bits = {{"cts", 0x020}, {"rts", 0x004}, {"dtr", 0x002},
                                              {"dsr", 0x100}, {"dcd", 0x040}, {"ri", 0x080}};
    return bits;
}

}  // namespace robustness
