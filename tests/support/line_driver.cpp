/*
 * Parses textual descriptions of control-line drivers into LineDriver values and answers lookups
 * on them. line_drivers() goes through the generated sources once; for each, parse_line_driver()
 * hands the rows one by one to a Reader, which fills the LineDriver, and then calls finish() for
 * the checks that need the whole description. A malformed description ends the process with a
 * message naming path and row, so callers never get a half-read one.
 */
#include "line_driver.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace {

// The first four fields are copied into the LineDriver unchanged, path serves error messages, and
// text is what gets parsed. The generated list fills the fields by position, so their order
// matters.
struct Source {
    const char* module;
    const char* driver;
    const char* compatible;
    const char* description;
    const char* path;
    const char* text;
};

// Each control-line driver of drivers/modules.table and the text of its
// tests/<module>/line_driver.table, made by tests/support/CMakeLists.txt.
const Source sources[] = {
#include "line_driver_list.inc"
};

// The views are printed with an explicit length because a string_view need not end in a null byte.
// Being noreturn, it lets the checks below go on without a return after a failure.
[[noreturn]] void wrong(std::string_view path, int row, const std::string& why)
{
    std::fprintf(stderr, "%.*s:%d: %s\n", static_cast<int>(path.size()), path.data(), row,
                 why.c_str());
    std::abort();
}

// Strips spaces and tabs at both ends only; text made of nothing else becomes empty.
std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return "";
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// Always returns at least one element, even for empty input, so a caller may read element 0
// unchecked. Adjacent separators give empty elements: "a||b" becomes "a", "", "b".
std::vector<std::string> split(std::string_view s, char by)
{
    std::vector<std::string> out;
    for (;;) {
        const auto at = s.find(by);
        out.push_back(trimmed(s.substr(0, at)));
        // Must return before the prefix is removed: npos + 1 wraps to 0, which would remove
        // nothing and loop forever.
        if (at == std::string_view::npos)
            return out;
        s.remove_prefix(at + 1);
    }
}

// Drops the empty elements that split() gives for repeated spaces.
std::vector<std::string> words_of(std::string_view s)
{
    std::vector<std::string> out;
    for (auto& w : split(s, ' ')) {
        if (!w.empty())
            out.push_back(w);
    }
    return out;
}

// Fills the LineDriver it refers to, which must outlive it, as must the path's characters. Call
// row() for the rows in file order, then finish() once.
class Reader {
public:
    Reader(LineDriver& d, std::string_view path) : d_(d), path_(path) {}

    void row(int n, std::string_view text);
    void finish();

private:
    [[noreturn]] void fail(const std::string& why) const { wrong(path_, row_, why); }
    void fields(const std::vector<std::string>& f, std::size_t n) const
    {
        // The count includes the row kind, so "line | cts | out" has three fields.
        if (f.size() != n)
            fail(f[0] + " has " + std::to_string(f.size()) + " fields, not " + std::to_string(n));
    }
    // A text in board-io's escapes; "-" is empty.
    std::string text(const std::string& field) const;
    LineWords words(const std::string& stored, const std::string& shown) const;
    // Looks only at the line rows read so far, so a line row must come before the file and bit
    // rows that name it.
    void known_line(const std::string& con_id) const
    {
        if (!d_.line(con_id))
            fail("no line " + con_id);
    }

    LineDriver& d_;
    std::string_view path_;
    int row_ = 0;
    // Flags rather than a look at the values, because these rows may validly leave them empty: a
    // probe row of "-" texts, or a remove row without names.
    bool probe_ = false, absent_ = false, remove_ = false;
};

// Runs after the row is split and trimmed, so a literal "|" or an outer space has to be written as
// \x7c or \x20.
std::string Reader::text(const std::string& field) const
{
    if (field == "-")
        return "";
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A backslash at the very end yields a null character, which matches no escape and so
        // reaches the failure below.
        const char c = i + 1 < field.size() ? field[++i] : '\0';
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == '\\')
            out += '\\';
        else if (c == 'x' && i + 2 < field.size() &&
                 std::isxdigit(static_cast<unsigned char>(field[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(field[i + 2]))) {
            // Both digits were checked, so stoi cannot throw. For "\x20" i stands on the x; adding
            // 2 moves it to the last digit, and the loop steps past that.
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            fail("bad escape in \"" + field + "\"");
        }
    }
    return out;
}

// Each argument is a pair such as "on/off", or "-" to leave both words empty. The words are taken
// literally, without escapes, and cannot contain a slash.
LineWords Reader::words(const std::string& stored, const std::string& shown) const
{
    LineWords w;
    for (const auto& [field, on, off] :
         {std::tuple{stored, &w.on, &w.off}, std::tuple{shown, &w.shown_on, &w.shown_off}}) {
        if (field == "-")
            continue;
        const auto pair = split(field, '/');
        if (pair.size() != 2 || pair[0].empty() || pair[1].empty())
            fail("words are <on>/<off>, not " + field);
        *on = pair[0];
        *off = pair[1];
    }
    return w;
}

void Reader::row(int n, std::string_view line)
{
    // Set before any check, so that a failure names this row.
    row_ = n;
    const auto f = split(line, '|');
    const std::string& kind = f[0];
    if (kind == "probe") {
        fields(f, 3);
        d_.banner = text(f[1]);
        d_.created = text(f[2]);
        probe_ = true;
    } else if (kind == "absent") {
        fields(f, 2);
        if (f[1] == "EIO")
            d_.absent_error = -EIO;
        else if (f[1] == "EINVAL")
            d_.absent_error = -EINVAL;
        else
            fail("absent is EIO or EINVAL, not " + f[1]);
        absent_ = true;
    } else if (kind == "bank") {
        fields(f, 2);
        d_.bank = f[1];
    } else if (kind == "line") {
        fields(f, 3);
        if (f[2] != "in" && f[2] != "out")
            fail("a line is in or out, not " + f[2]);
        if (d_.line(f[1]))
            fail("line " + f[1] + " twice");
        d_.lines.push_back({f[1], f[2] == "out"});
    } else if (kind == "file") {
        fields(f, 11);
        LineFile file{};
        file.name = f[1];
        char* end = nullptr;
        file.mode = static_cast<int>(std::strtol(f[2].c_str(), &end, 8));
        // strtol stops at the first character that is not octal, so "0648" leaves end on the 8 and
        // is refused.
        if (f[2].size() != 4 || *end)
            fail("a mode is four octal digits, not " + f[2]);
        if (f[3] == "-")
            file.store = Store::none;
        else if (f[3] == "word")
            file.store = Store::line;
        else if (f[3] == "power")
            file.store = Store::power;
        else if (f[3] == "mask")
            file.store = Store::mask;
        else
            fail("no store " + f[3]);
        if (f[4] == "word")
            file.show = Show::word;
        else if (f[4] == "mask")
            file.show = Show::mask;
        else if (f[4] == "pswitch")
            file.show = Show::power_pin;
        else
            fail("no show " + f[4]);
        // Any write bit counts: 0644 & 0222 is 0200, so that mode needs a file that takes stores,
        // while 0444 gives 0 and needs one that does not.
        if (file.writable() != ((file.mode & 0222) != 0))
            fail(file.name + ": mode " + f[2] + " and store " + f[3] + " disagree");
        file.line = f[5] == "-" ? "" : f[5];
        // These kinds work on one line, so the row must name a known one; for the others a name
        // would have no use and is refused.
        const bool of_a_line = file.show == Show::word || file.store == Store::line ||
                               file.store == Store::power;
        if (of_a_line)
            known_line(file.line);
        else if (!file.line.empty())
            fail(file.name + " shows no line's word but names " + file.line);
        file.words = words(f[6], f[7]);
        if ((file.store == Store::line || file.store == Store::power) && file.words.on.empty())
            fail(file.name + " takes words but has none");
        if (file.show == Show::word && file.words.shown_on.empty())
            fail(file.name + " shows words but has none");
        file.invalid_format = text(f[8]);
        file.absent_on = text(f[9]);
        file.absent_off = text(f[10]);
        if (d_.file(file.name))
            fail("file " + file.name + " twice");
        d_.files.push_back(file);
    } else if (kind == "remove") {
        fields(f, 2);
        d_.remove_order = words_of(f[1]);
        remove_ = true;
    } else if (kind == "bit") {
        fields(f, 4);
        known_line(f[1]);
        char* end = nullptr;
        const int bit = static_cast<int>(std::strtol(f[2].c_str(), &end, 16));
        // Base 16 takes the number with or without 0x: "10" and "0x10" both give 16. Zero is
        // refused, as it would select no bit.
        if (f[2].empty() || *end || bit == 0)
            fail("a mask bit is a hexadecimal number, not " + f[2]);
        if (f[3] != "set" && f[3] != "shown")
            fail("a mask bit is set or shown, not " + f[3]);
        // A "set" bit goes into both lists, so mask_set never holds a bit that mask_shown lacks.
        d_.mask_shown.push_back({f[1], bit});
        if (f[3] == "set")
            d_.mask_set.push_back({f[1], bit});
    } else {
        fail("no row kind " + kind);
    }
}

void Reader::finish()
{
    // Failures from here on concern the description as a whole, so they are reported at row 0 and
    // not at the last row read.
    row_ = 0;
    if (!probe_ || !absent_ || !remove_ || d_.bank.empty() || d_.lines.empty() || d_.files.empty())
        fail("a description has probe, absent, bank, remove, line and file rows");
    // Every output once, in remove order, and nothing else.
    auto outputs = d_.outputs();
    for (const auto& out : d_.remove_order) {
        const Line* l = d_.line(out);
        if (!l || !l->output)
            fail("remove names " + out + ", which is not an output");
        // Erasing a repeated name removes nothing more, so the size comparison below is what finds
        // it: with outputs a and b, "a b a" empties the copy but has three names against two. "a
        // a" leaves b behind instead.
        std::erase(outputs, out);
    }
    if (!outputs.empty() || d_.remove_order.size() != d_.outputs().size())
        fail("remove names every output once");
    for (const auto& f : d_.files) {
        if ((f.store == Store::mask || f.show == Show::mask) && d_.mask_shown.empty())
            fail(f.name + " is a mask, but there are no bit rows");
        // With equal words, a store could not tell on from off.
        if (f.store == Store::line && f.words.on == f.words.off)
            fail(f.name + ": its two words are one");
    }
}

}  // namespace

// Replaces only the first "%s", and does not search the inserted text again: "bad %s!" with "x"
// gives "bad x!". A format without "%s" is returned as it is.
std::string LineFile::invalid(const std::string& text) const
{
    const auto at = invalid_format.find("%s");
    if (at == std::string::npos)
        return invalid_format;
    return invalid_format.substr(0, at) + text + invalid_format.substr(at + 2);
}

// Null when there is no such line. The pointer leads into lines, so adding a line may invalidate
// it.
const Line* LineDriver::line(std::string_view con_id) const
{
    for (const auto& l : lines) {
        if (l.con_id == con_id)
            return &l;
    }
    return nullptr;
}

const LineFile* LineDriver::file(std::string_view name) const
{
    for (const auto& f : files) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// The pointers lead into files and are good only while this LineDriver lives and its files stay
// unchanged; line_files() returns copies instead.
std::vector<const LineFile*> LineDriver::writable() const
{
    std::vector<const LineFile*> out;
    for (const auto& f : files) {
        if (f.writable())
            out.push_back(&f);
    }
    return out;
}

std::vector<LineFile> LineDriver::line_files() const
{
    std::vector<LineFile> out;
    for (const auto& f : files) {
        if (f.show == Show::word)
            out.push_back(f);
    }
    return out;
}

std::vector<std::string> LineDriver::outputs() const
{
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (l.output)
            out.push_back(l.con_id);
    }
    return out;
}

bool LineDriver::needs_power_node() const
{
    for (const auto& f : files) {
        if (f.show == Show::power_pin)
            return true;
    }
    return false;
}

// Takes d by value, with the identity fields already set, and returns it with the rest filled in.
LineDriver parse_line_driver(LineDriver d, std::string_view path, std::string_view text)
{
    Reader reader(d, path);
    int n = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view row = text.substr(0, end);
        // Blank and comment rows count too, so the number in a message matches the row in the
        // text.
        ++n;
        const std::string t = trimmed(row);
        if (!t.empty() && t[0] != '#')
            reader.row(n, t);
        // A last row without a newline ends the loop here, since npos + 1 would be 0 and the same
        // row would be read again.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    reader.finish();
    return d;
}

const std::vector<LineDriver>& line_drivers()
{
    // Parsed on the first call and kept until the program ends, so references to its elements stay
    // good. One malformed description aborts that call, whichever driver was wanted.
    static const std::vector<LineDriver> drivers = [] {
        std::vector<LineDriver> out;
        for (const auto& s : sources) {
            LineDriver identity{};
            identity.module = s.module;
            identity.driver = s.driver;
            identity.compatible = s.compatible;
            identity.description = s.description;
            out.push_back(parse_line_driver(identity, s.path, s.text));
        }
        return out;
    }();
    return drivers;
}

// An unknown module aborts, so the returned reference always names a real entry.
const LineDriver& line_driver(std::string_view module)
{
    for (const auto& d : line_drivers()) {
        if (d.module == module)
            return d;
    }
    std::fprintf(stderr, "no control-line driver %.*s\n", static_cast<int>(module.size()),
                 module.data());
    std::abort();
}
