// Fuzzes every store of one control-line driver: any bytes of any length
// up to a page, to any writable file, on boards with any lines missing and
// any polarity, mixed with reads of every file and rebinding. Each write
// must give the result its file's rules give, set exactly the lines they
// say, in order, and log one error when it fails; every read must show the
// lines as they are; unbinding leaves the outputs at 0 and nothing behind.
#include <cstdint>
#include <string>
#include <vector>

#include "exercise.hpp"
#include "fuzz_input.hpp"
#include "host/kernel.hpp"
#include "line_driver.hpp"
#include "oracles.hpp"
#include "test_board.hpp"
#include "verdict.hpp"

namespace {

using namespace robustness;

constexpr int max_steps = 16;
constexpr std::size_t page = 4096;

void expect_bound(const TestBoard& board)
{
    fail_if(check_bound(board, {}), "bind");
}

void read_all(const TestBoard& board)
{
    std::vector<std::string> problems;
    for (const auto& file : board.driver().files) {
        const auto found = check_show(file, board, host::sysfs_read(board.dev(), file.name));
        problems.insert(problems.end(), found.begin(), found.end());
    }
    fail_if(problems, "read");
}

void write_one(const TestBoard& board, const LineFile& file, std::string_view text)
{
    host::klog_clear();
    const_cast<TestBoard&>(board).mark();
    const long ret = host::sysfs_write(board.dev(), file.name, text);
    fail_if(check_store(file, board, text, ret, board.sets(), errors_logged(board.dev())), "store");
}

void rebind(TestBoard& board)
{
    const auto obtained = obtained_lines(board);
    if (host::unbind_device(board.dev()) != 0)
        fail_if({"unbind failed"}, "rebind");
    fail_if(check_released(board, obtained), "unbind");
    if (host::bind_device(board.dev(), board.driver().driver) != 0)
        fail_if({"bind failed"}, "rebind");
    expect_bound(board);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LineDriver& driver = line_driver(ROBUSTNESS_MODULE);
    const auto writable = driver.writable();
    FuzzInput in(data, size);

    host::Kernel kernel;
    const std::uint8_t shape = in.byte();
    const std::uint32_t absent = shape & 0x80 ? in.word() : 0;
    const std::uint32_t active_low = in.word();
    TestBoard board(driver, absent, active_low);
    board.set_power_status(static_cast<std::uint32_t>(shape & 0x30) << 16);  // PSWITCH
    board.plug();
    if (host::load_module(driver.module) != 0)
        fail_if({"module load failed"}, "load");
    expect_bound(board);

    for (int step = 0; step < max_steps && !in.empty(); ++step) {
        const std::uint8_t op = in.byte();
        const std::size_t choice = op % (writable.size() + 2);
        if (choice < writable.size()) {
            const std::size_t len = in.word() % (page + 1);
            write_one(board, *writable[choice], in.bytes(len));
        } else if (choice == writable.size()) {
            // Inputs move between reads, as the board's signals do.
            const std::uint8_t levels = in.byte();
            for (unsigned i = 0; i < driver.lines.size(); ++i) {
                if (!driver.lines[i].output)
                    board.drive(driver.lines[i].con_id, levels >> (i % 8) & 1);
            }
            read_all(board);
        } else {
            rebind(board);
        }
    }
    read_all(board);

    const auto obtained = obtained_lines(board);
    host::unload_module(driver.module);
    fail_if(check_released(board, obtained), "unload");
    fail_if(kernel.shutdown(), "shutdown");
    return 0;
}
