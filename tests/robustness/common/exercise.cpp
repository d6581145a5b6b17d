/*
 * Puts a board's sysfs files and lines through their checks and returns the problems as text, an
 * empty list when nothing deviates. exercise() reads every file, then writes each writable one and
 * reads it back after each write. The writes share one board, so each starts from the state the
 * last one left. check_bound() and obtained_lines() write nothing.
 */
#include "exercise.hpp"

#include <algorithm>

#include "oracles.hpp"

namespace robustness {
namespace {

void add(std::vector<std::string>& to, const std::vector<std::string>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

std::vector<std::string> texts_for(const LineFile& file)
{
    // 1E0 is all four bits of mask_set_bits() together: 0x020 + 0x100 + 0x040 + 0x080.
    if (file.store == Store::mask)
        return {"1E0\n", "0", "-1", "0x", "80000000"};
    return {file.words.on + "\n", file.words.off, file.words.on + " ", "x"};
}

}  // namespace

std::vector<std::string> exercise(TestBoard& board)
{
    std::vector<std::string> problems;
    for (const auto& file : board.driver().files)
        add(problems, check_show(file, board, host::sysfs_read(board.dev(), file.name)));
    for (const LineFile* file : board.driver().writable()) {
        for (const auto& text : texts_for(*file)) {
            // Clearing and marking come before the write, so that the errors and sets handed to
            // check_store() belong to this text and not to an earlier one.
            host::klog_clear();
            board.mark();
            const long ret = host::sysfs_write(board.dev(), file->name, text);
            add(problems, check_store(*file, board, text, ret, board.sets(), errors_logged(board.dev())));
            add(problems, check_show(*file, board, host::sysfs_read(board.dev(), file->name)));
        }
    }
    return problems;
}

std::vector<std::string> check_bound(const TestBoard& board, const std::vector<std::string>& missing,
                                     bool outputs_untouched)
{
    std::vector<std::string> problems;
    const LineDriver& driver = board.driver();
    if (host::bound_driver(board.dev()) != driver.driver)
        problems.push_back("not bound to " + driver.driver);
    for (const auto& line : driver.lines) {
        // A described line named in missing gives false here, so holding it is reported as
        // "obtained".
        const bool want = board.described(line.con_id) &&
                          std::find(missing.begin(), missing.end(), line.con_id) == missing.end();
        if (board.requested(line.con_id) != want)
            problems.push_back(line.con_id + (want ? " not obtained" : " obtained"));
        if (outputs_untouched && line.output && board.requested(line.con_id) &&
            board.logical(line.con_id))
            problems.push_back(line.con_id + " not at logical 0 after probe");
    }
    std::vector<std::string> names;
    for (const auto& file : driver.files)
        names.push_back(file.name);
    // Vectors compare element by element, so a different order is a problem too.
    if (host::sysfs_files(board.dev()) != names)
        problems.push_back("attribute files differ from the driver's list");
    return problems;
}

std::vector<std::string> obtained_lines(const TestBoard& board)
{
    std::vector<std::string> out;
    for (const auto& line : board.driver().lines) {
        if (board.requested(line.con_id))
            out.push_back(line.con_id);
    }
    return out;
}

}  // namespace robustness
