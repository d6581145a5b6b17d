// What the control-line drivers must answer, worked out from the rules of
// their files alone, and checks of what they did against it. Each check
// returns the problems it found, one line each; none when all is well.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/sysfs.hpp"
#include "line_driver.hpp"
#include "test_board.hpp"

namespace robustness {

// A store gets the written bytes as a C string: it ends at the first NUL.
std::string c_text(std::string_view written);

// sysfs_streq of a text with a word: equal, or equal but for one trailing
// newline.
bool streq(std::string_view text, std::string_view word);

// 1 for the on word, 0 for the off word, else nothing.
std::optional<int> word_value(const LineWords& words, std::string_view text);

// kstrtoint(text, 16): an optional sign, an optional 0x, hexadecimal
// digits, at most one newline; the value within 32 signed bits.
std::optional<int> hex_int(std::string_view text);

struct StoreExpectation {
    long ret;                       // the write's result
    std::vector<std::string> sets;  // the line values set, in order
};

// What writing the bytes to the file must do on this board, given which
// lines the driver obtained.
StoreExpectation expect_store(const LineFile& file, const TestBoard& board, std::string_view written);

// Checks one write: its result, the lines it set and the errors it logged
// (exactly one for a failed store, none for one that succeeded).
std::vector<std::string> check_store(const LineFile& file, const TestBoard& board,
                                     std::string_view written, long ret,
                                     const std::vector<std::string>& sets, int errors_logged);

// Checks what a read of the file gave against the lines as they are.
std::vector<std::string> check_show(const LineFile& file, const TestBoard& board,
                                    const host::ReadResult& read);

// After unbinding: every output that was obtained is at logical 0, and no
// line of the board is still claimed.
std::vector<std::string> check_released(const TestBoard& board, const std::vector<std::string>& obtained);

// Errors logged on a device since the log was last cleared.
int errors_logged(const ::device& dev);

}  // namespace robustness
