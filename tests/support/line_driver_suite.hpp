// The behaviour that every control-line board driver shares, as one suite
// parametrised by a description of the board. A driver's test binary
// compiles line_driver_suite.cpp and instantiates the suite with its own
// description:
//
//   INSTANTIATE_TEST_SUITE_P(PelnoMkIII, LineDriverTest, ::testing::Values(&pelno),
//                            line_driver_name);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel_test.hpp"
#include "line_board.hpp"

struct LineWords {
    std::string on, off;              // store words: logical 1, logical 0
    std::string shown_on, shown_off;  // what a read gives
};

// A file that shows one line and, if writable, sets it.
struct LineFile {
    std::string file;
    std::string line;  // connection name
    bool writable;
    LineWords words;
    // The text logged (after "err: ") for a word the file does not take,
    // given the written text, and for a word taken while the line is
    // absent, given the word's value.
    std::function<std::string(const std::string& text)> invalid;
    std::function<std::string(bool on)> absent;
};

// Functions rather than globals: the boards' descriptions are globals of
// other files, initialised in an order of their own.
const LineWords& upper_case_words();  // "ASSERT", "DEASSERT"
const LineWords& lower_case_words();  // "assert", "deassert"

// A writable file of an upper-case board, named after its line, whose
// messages name the line by its label: "<label>: Invalid input string:
// <text>\n" and "<label>: No GPIO set".
LineFile upper_case_line_file(const std::string& line, const std::string& label);
// A read-only file named after its line.
LineFile read_only_line_file(const std::string& line, const LineWords& words);

struct LineDriverDesc {
    std::string module;  // as loaded: "pelnoMkIII"
    std::string driver;  // driver name: "pelno_mkIII"
    std::string compatible;
    std::string description;
    std::string banner, created;
    long absent_error;
    // Every line in the order probe requests it, and whether it is an output.
    std::vector<std::pair<std::string, bool>> lines;
    // Every attribute file in its order, line files and others, with its mode.
    std::vector<std::pair<std::string, int>> files;
    std::vector<LineFile> line_files;
    // The outputs in the order remove sets them to 0.
    std::vector<std::string> remove_order;
};

class LineDriverTest : public KernelTest,
                       public ::testing::WithParamInterface<const LineDriverDesc*> {
protected:
    const LineDriverDesc& desc() const { return *GetParam(); }

    // A board node named node_name with the lines given present.
    std::unique_ptr<LineBoard> make_board(const std::string& node_name,
                                          const std::vector<LineSpec>& lines) const;
    // Plugs the board and loads the module (once), and expects it bound.
    void bind(LineBoard& board);
    // Every line present, every second one in probe order active-low.
    void bind_full();

    std::vector<LineSpec> all_lines(bool active_low) const;
    std::vector<std::string> outputs() const;

    host::ReadResult read(const std::string& file) { return host::sysfs_read(board->dev(), file); }
    long write(const std::string& file, const std::string& text)
    {
        return host::sysfs_write(board->dev(), file, text);
    }

    std::unique_ptr<LineBoard> board;
};

// The board's module name, in test names and messages.
void PrintTo(const LineDriverDesc* desc, std::ostream* os);
std::string line_driver_name(const ::testing::TestParamInfo<const LineDriverDesc*>& info);
