// The control-line board drivers as their tests know them: one description
// of each, tests/<module>/line_driver.table, read here for the host suites
// and the robustness suites, by board/tests/lib.sh for the board suites
// and by docs/tools/abi-check against the driver's ABI file. The driver's
// source is not read: the description is what the tests hold it to.
//
// A description has one row a line, fields split by "|" (the blanks around
// a "|" do not count), "#" lines are comments. Texts are in board-io's
// escapes (\n, \r, \t, \\, \xHH), "%s" standing for the written text, and
// "-" is an empty field. The rows:
//
//   probe  | banner | created message        the two info lines of a probe
//   absent | EIO or EINVAL                   a taken word to an absent line
//   bank   | name                            its lines on the emulated board
//                                            are <name>.<connection name>
//   line   | connection name | in or out     in the order probe requests them
//   file   | name | mode | store | show | line | words | shown words |
//            invalid-word message | absent message after the on word |
//            absent message after the off word
//                                            in the order of the attribute list
//   remove | outputs...                      the order remove sets them to 0
//   bit    | line | mask bit | set or shown  the modem-control mask: the
//                                            lines it shows, and of those the
//                                            ones it sets, in the order the
//                                            store sets them
//
// A file's store is "-" (read-only), "word" (one word sets its line),
// "power" (the RF power pair) or "mask"; its show is "word" (its line's
// word, or "unknown"), "mask" or "pswitch" (the SoC's power block). Words
// are "<logical 1>/<logical 0>".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a write to a file does.
enum class Store {
    none,   // read-only
    line,   // one word sets one line
    power,  // "enable"/"disable" drive rf_power and rf_power_drain in turn
    mask,   // a hexadecimal modem-control mask sets four lines
};

// What a read of a file shows.
enum class Show {
    word,       // the line's word, or "unknown" when absent
    mask,       // four hexadecimal digits
    power_pin,  // asserted/deasserted from the SoC's power block
};

struct LineWords {
    std::string on, off;              // store words: logical 1, logical 0
    std::string shown_on, shown_off;  // what a read gives
};

struct Line {
    std::string con_id;
    bool output;
};

struct LineFile {
    std::string name;
    int mode;
    Store store;
    Show show;
    std::string line;  // connection name; empty for files of their own
    LineWords words;
    // The texts logged for a word the file does not take (with "%s" for
    // the text) and for a word taken while the line is absent.
    std::string invalid_format, absent_on, absent_off;

    bool writable() const { return store != Store::none; }
    std::string invalid(const std::string& text) const;
    std::string absent(bool on) const { return on ? absent_on : absent_off; }
};

// The bit of a line in the modem-control mask.
struct MaskBit {
    std::string con_id;
    int bit;
};

struct LineDriver {
    // From drivers/modules.table.
    std::string module;      // as loaded: "vorskMkII"
    std::string driver;      // driver name: "vorsk_mkII"
    std::string compatible;  // "velkrant,vorsk_mkII"
    std::string description;
    // From its description.
    std::string banner, created;
    long absent_error;
    std::string bank;
    std::vector<Line> lines;     // in the order probe requests them
    std::vector<LineFile> files;  // in attribute order
    std::vector<std::string> remove_order;
    std::vector<MaskBit> mask_shown;  // in mask order
    std::vector<MaskBit> mask_set;    // in the order the store sets them

    const Line* line(std::string_view con_id) const;
    const LineFile* file(std::string_view name) const;
    std::vector<const LineFile*> writable() const;
    // The files that show one line's word.
    std::vector<LineFile> line_files() const;
    std::vector<std::string> outputs() const;  // in probe order
    // config_reset_pin reads the "power" node.
    bool needs_power_node() const;
};

// Every control-line driver of drivers/modules.table, with its description.
const std::vector<LineDriver>& line_drivers();
// The driver of a module; aborts for a module that is not one of them.
const LineDriver& line_driver(std::string_view module);

// One description's text, read into the driver; aborts naming the row
// that is wrong.
LineDriver parse_line_driver(LineDriver identity, std::string_view path, std::string_view text);
