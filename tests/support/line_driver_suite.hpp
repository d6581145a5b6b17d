// The behaviour that every control-line board driver shares, as one suite
// parametrised by the driver's description (line_driver.hpp). A driver's
// test binary compiles line_driver_suite.cpp and instantiates the suite
// with its own description:
//
//   INSTANTIATE_TEST_SUITE_P(PelnoMkIII, LineDriverTest,
//                            ::testing::Values(&line_driver("pelnoMkIII")), line_driver_name);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel_test.hpp"
#include "line_board.hpp"
#include "line_driver.hpp"

class LineDriverTest : public KernelTest,
                       public ::testing::WithParamInterface<const LineDriver*> {
protected:
    const LineDriver& desc() const { return *GetParam(); }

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
void PrintTo(const LineDriver* desc, std::ostream* os);
std::string line_driver_name(const ::testing::TestParamInfo<const LineDriver*>& info);
