/*
 * Predicts what a driver's sysfs files must answer and compares that with what was observed.
 * Writes go through expect_store, which parses the text with the same small helpers for every file
 * and yields a return value plus an ordered list of "con_id=value" settings; check_store then
 * compares result, settings and error count. Reads and unbinding are judged directly against the
 * board's current line state. No state is kept here, so each check must run while the board is
 * still in the condition it is meant to judge.
 */
#include "oracles.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

extern "C" {
#include <linux/device.h>
}

namespace robustness {
namespace {

// Makes arbitrary written bytes fit on one report line. The backslash is escaped too, so a real
// one ("\x5c") can't be confused with the start of an escape.
std::string printable(std::string_view text)
{
    std::string out;
    // Reading as unsigned char keeps each escape at two digits: byte 0xff gives "\xff", where a
    // negative char would be widened to a longer number.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? " " : "") + items[i];
    return out + "]";
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; hex_int uses the -1 to stop
// its digit loop.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Both expected and observed settings are compared as such strings, so "rf_power=1" must match
// character for character.
std::string setting(const std::string& con_id, int value)
{
    return con_id + "=" + std::to_string(value);
}

}  // namespace

std::string c_text(std::string_view written)
{
    // Without a NUL, find gives npos and substr keeps the whole text.
    return std::string(written.substr(0, written.find('\0')));
}

bool streq(std::string_view text, std::string_view word)
{
    if (text == word)
        return true;
    // The size test comes first: it guarantees at least one character before back() is called.
    // "on\n" matches "on", but "on\n\n" does not.
    return text.size() == word.size() + 1 && text.back() == '\n' &&
           text.substr(0, word.size()) == word;
}

std::optional<int> word_value(const LineWords& words, std::string_view text)
{
    if (streq(text, words.on))
        return 1;
    if (streq(text, words.off))
        return 0;
    return std::nullopt;
}

std::optional<int> hex_int(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    } else if (i < text.size() && text[i] == '+') {
        ++i;
    }
    // The prefix is skipped even when no digit follows, so "0x" alone ends with digits at 0 and is
    // refused, while a lone "0" is a valid zero.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    bool overflow = false;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i, ++digits) {
        // Shifting by four would push out any bit in the top four, so overflow is noted before the
        // shift. Leading zeros never trigger it, however many there are.
        if (value >> 60)
            overflow = true;
        value = value << 4 | static_cast<unsigned>(hex_digit(text[i]));
    }
    if (digits == 0 || overflow)
        return std::nullopt;
    if (i < text.size() && text[i] == '\n')
        ++i;
    if (i != text.size())
        return std::nullopt;
    // The negative side reaches one further: "-80000000" is accepted as -2147483648, while
    // "80000000" is refused and "7fffffff" is the largest positive value.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    if (value > static_cast<std::uint64_t>(limit))
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

StoreExpectation expect_store(const LineFile& file, const TestBoard& board, std::string_view written)
{
    // A successful store consumes all bytes written, including those after a NUL: "on\0x" is
    // parsed as "on" yet returns 4.
    const long len = static_cast<long>(written.size());
    const std::string text = c_text(written);
    // A write of nothing never reaches the store.
    if (written.empty())
        return {0, {}};
    // Asks the board at the time of the call, so the expectation only holds while the binding that
    // took the write still has its lines.
    auto obtained = [&](const std::string& con_id) { return board.requested(con_id); };

    switch (file.store) {
    case Store::none:
        return {-13, {}};  // the file does not open for writing
    case Store::line: {
        // The word is judged before the line, so a bad word gives -22 even when the line is
        // absent; only a good word reaches the driver's absent_error.
        const auto value = word_value(file.words, text);
        if (!value)
            return {-22, {}};
        if (!obtained(file.line))
            return {board.driver().absent_error, {}};
        return {len, {setting(file.line, *value)}};
    }
    case Store::power: {
        const auto value = word_value(file.words, text);
        // Here a missing rf_power gives the same -22 as a bad word, whereas a missing drain is
        // tolerated and merely left out of the settings.
        if (!value || !obtained("rf_power"))
            return {-22, {}};
        std::vector<std::string> sets;
        // The drain is released before power goes on, and applied after it
        // went off: never both at 1.
        if (*value) {
            if (obtained("rf_power_drain"))
                sets.push_back(setting("rf_power_drain", 0));
            sets.push_back(setting("rf_power", 1));
        } else {
            sets.push_back(setting("rf_power", 0));
            if (obtained("rf_power_drain"))
                sets.push_back(setting("rf_power_drain", 1));
        }
        return {len, sets};
    }
    case Store::mask: {
        const auto mask = hex_int(text);
        if (!mask)
            return {-22, {}};
        std::vector<std::string> sets;
        // Settings follow the order of mask_set, and absent lines are skipped without failing the
        // write. With bits 1 and 4, writing "4" sets the first line to 0 and the second to 1; "-1"
        // sets both to 1.
        for (const auto& bit : board.driver().mask_set) {
            if (obtained(bit.con_id))
                sets.push_back(setting(bit.con_id, (*mask & bit.bit) ? 1 : 0));
        }
        return {len, sets};
    }
    }
    return {0, {}};
}

std::vector<std::string> check_store(const LineFile& file, const TestBoard& board,
                                     std::string_view written, long ret,
                                     const std::vector<std::string>& sets, int errors)
{
    std::vector<std::string> problems;
    const StoreExpectation want = expect_store(file, board, written);
    const std::string what = file.name + " <- \"" + printable(written) + "\": ";
    // The three comparisons are independent, so one bad write can report several problems at once.
    if (ret != want.ret)
        problems.push_back(what + "returned " + std::to_string(ret) + ", expected " +
                           std::to_string(want.ret));
    if (sets != want.sets)
        problems.push_back(what + "set " + join(sets) + ", expected " + join(want.sets));
    // A file that can't be opened for writing fails before any store runs, so its -13 comes with
    // no logged error.
    const int want_errors = want.ret < 0 && file.store != Store::none ? 1 : 0;
    if (errors != want_errors)
        problems.push_back(what + "logged " + std::to_string(errors) + " error(s), expected " +
                           std::to_string(want_errors));
    return problems;
}

std::vector<std::string> check_show(const LineFile& file, const TestBoard& board,
                                    const host::ReadResult& read)
{
    std::string want;
    switch (file.show) {
    case Show::word:
        if (!board.requested(file.line))
            want = "unknown";
        else
            want = board.logical(file.line) ? file.words.shown_on : file.words.shown_off;
        break;
    case Show::mask: {
        int mask = 0;
        for (const auto& bit : board.driver().mask_shown) {
            // An absent line reads as a clear bit, and logical() already accounts for active-low
            // wiring.
            if (board.requested(bit.con_id) && board.logical(bit.con_id))
                mask |= bit.bit;
        }
        char text[8];
        // Pads to four upper-case digits: lines with bits 1 and 4 on give "0005".
        std::snprintf(text, sizeof(text), "%04X", mask);
        want = text;
        break;
    }
    case Show::power_pin:
        // Without the power block the read fails; with it, which word goes
        // with which level is the driver's choice.
        if (!board.power_node()) {
            if (read.ret == -22)
                return {};
            return {file.name + ": read " + std::to_string(read.ret) + " without a power block, expected -22"};
        }
        if (read.ret > 0 && (read.data == "asserted" || read.data == "deasserted"))
            return {};
        return {file.name + ": read " + std::to_string(read.ret) + " \"" + printable(read.data) +
                "\", expected asserted or deasserted"};
    }
    // The length must match as well as the text, and no newline is expected: "unknown" must return
    // exactly 7.
    if (read.ret == static_cast<long>(want.size()) && read.data == want)
        return {};
    return {file.name + ": read " + std::to_string(read.ret) + " \"" + printable(read.data) +
            "\", expected \"" + want + "\""};
}

// The obtained list has to be gathered before unbinding, since afterwards the board no longer
// shows which lines the driver had.
std::vector<std::string> check_released(const TestBoard& board, const std::vector<std::string>& obtained)
{
    std::vector<std::string> problems;
    for (const auto& line : board.driver().lines) {
        if (board.requested(line.con_id))
            problems.push_back(line.con_id + " still claimed after unbinding");
        const bool was_obtained =
            std::find(obtained.begin(), obtained.end(), line.con_id) != obtained.end();
        // Inputs and lines the driver never obtained are exempt, because it had no say in their
        // level.
        if (line.output && was_obtained && board.logical(line.con_id))
            problems.push_back(line.con_id + " left at logical 1 after unbinding");
    }
    return problems;
}

int errors_logged(const ::device& dev)
{
    // Held as a std::string so that the comparison below is by text, not by pointer. Records
    // logged without a device don't count.
    const std::string name = dev_name(&dev);
    int n = 0;
    for (const auto& rec : host::klog()) {
        if (rec.device == name && rec.level == host::LogLevel::err)
            ++n;
    }
    return n;
}

}  // namespace robustness
