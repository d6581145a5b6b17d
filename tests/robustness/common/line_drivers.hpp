// The four control-line board drivers as the robustness suites see them:
// their lines, their files and what writing each file does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace robustness {

// What a write to a file does.
enum class Store {
    none,   // read-only
    line,   // one word sets one line
    power,  // "enable"/"disable" drive rf_power and rf_power_drain in turn
    mask,   // a hexadecimal modem-control mask sets four lines
};

// What a read of a file shows.
enum class Show {
    word,        // the line's word, or "unknown" when absent
    mask,        // four hexadecimal digits
    power_pin,   // asserted/deasserted from the SoC's power block
};

struct Words {
    std::string on, off;              // store words: logical 1, logical 0
    std::string shown_on, shown_off;  // what a read gives
};

struct LineDef {
    std::string con_id;
    bool output;
};

struct FileDef {
    std::string name;
    std::string line;  // connection name; empty for files of their own
    Store store;
    Show show;
    Words words;
};

struct LineDriver {
    std::string module;      // as loaded: "vorskMkII"
    std::string driver;      // driver name: "vorsk_mkII"
    std::string compatible;  // "velkrant,vorsk_mkII"
    long absent_error;       // a store of a taken word to an absent line
    std::vector<LineDef> lines;  // in the order probe requests them
    std::vector<FileDef> files;  // in attribute order
    // Every output in the order remove sets it to logical 0.
    std::vector<std::string> remove_order;
    bool needs_power_node = false;  // config_reset_pin reads the "power" node

    const LineDef* line(std::string_view con_id) const;
    const FileDef* file(std::string_view name) const;
    std::vector<const FileDef*> writable() const;
};

const std::vector<LineDriver>& line_drivers();
// The driver of a module; aborts for a module that is not one of the four.
const LineDriver& line_driver(std::string_view module);

// The bit of each output in the modem-control mask of vorskMkII, in the
// order the mask store sets them.
struct MaskBit {
    std::string con_id;
    int bit;
};
const std::vector<MaskBit>& mask_set_bits();
const std::vector<MaskBit>& mask_shown_bits();

}  // namespace robustness
