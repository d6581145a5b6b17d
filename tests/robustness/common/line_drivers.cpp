/*
 * Builds the table of control-line drivers once and answers lookups in it by module, line or file
 * name. make_drivers() fills it from an included list, and line_drivers() keeps it for the rest of
 * the run, so the references and pointers handed out stay valid. An unknown line or file gives
 * nullptr, an unknown module ends the program.
 */
#include "line_drivers.hpp"

#include <cstdio>
#include <cstdlib>

namespace robustness {
namespace {

// Each set holds the words stored for 1 and 0, then those shown for 1 and 0; upper differs from
// lower only in what is stored.
const Words lower{"assert", "deassert", "asserted", "deasserted"};
const Words upper{"ASSERT", "DEASSERT", "asserted", "deasserted"};
const Words power{"enable", "disable", "enabled", "disabled"};

FileDef ro(const std::string& name, const std::string& line, const Words& words)
{
    return {name, line, Store::none, Show::word, words};
}

FileDef rw(const std::string& name, const std::string& line, const Words& words)
{
    return {name, line, Store::line, Show::word, words};
}

std::vector<LineDriver> make_drivers()
{
    // The list is included inside this body, so its text can use drivers, ro(), rw() and the word
    // sets above by name.
    std::vector<LineDriver> drivers;

    // Each control-line driver of drivers/modules.table, the rest of it
    // from tests/<module>/line_driver.inc.
#include "line_driver_list.inc"
    return drivers;
}

}  // namespace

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
    static const std::vector<LineDriver> drivers = make_drivers();
    return drivers;
}

const LineDriver& line_driver(std::string_view module)
{
    for (const auto& d : line_drivers()) {
        if (d.module == module)
            return d;
    }
    // A string_view need not end in a null byte, hence the explicit length.
    std::fprintf(stderr, "no control-line driver %.*s\n", static_cast<int>(module.size()),
                 module.data());
    std::abort();
}

const std::vector<MaskBit>& mask_set_bits()
{
    static const std::vector<MaskBit> bits = {
        {"cts", 0x020}, {"dsr", 0x100}, {"dcd", 0x040}, {"ri", 0x080}};
    return bits;
}

const std::vector<MaskBit>& mask_shown_bits()
{
    // Adds rts and dtr to the four that a store sets: with all six on, the mask is 0x1E0 + 0x004 +
    // 0x002 = 0x1E6.
    static const std::vector<MaskBit> bits = {{"cts", 0x020}, {"rts", 0x004}, {"dtr", 0x002},
                                              {"dsr", 0x100}, {"dcd", 0x040}, {"ri", 0x080}};
    return bits;
}

}  // namespace robustness
