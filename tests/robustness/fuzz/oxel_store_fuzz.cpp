// Fuzzes the control microcontroller's driver: any bytes of any length up
// to a page to module_power and signal_led_mode, queries of the four
// readable files, a microcontroller that changes how it answers (or stops
// answering), bus transfers that fail, rebinding. Every store must send
// exactly the one Write Byte its word gives, or nothing, and return the
// length or -EINVAL; every read must show the answer to its own command,
// or "unknown", with the right message; the reset line rests at 1 while
// bound and at 0 once unbound.
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "oracles.hpp"
#include "oxel_rig.hpp"
#include "verdict.hpp"

namespace {

using namespace robustness;
using Mode = host::OxelMcu::Mode;

constexpr int max_steps = 24;
// Input bytes pick from this list and the next by index, so reordering either changes what a saved
// input does. The step loop takes its index modulo 4, which must match the length of this list.
const char* const query_files[] = {"device_version", "device_mode", "module_power",
                                   "module_boot_failures"};
// after_reset is left out, because the model has no rule for a microcontroller whose answers
// depend on the reset pulse.
const Mode modes[] = {Mode::answering, Mode::silent, Mode::zero, Mode::refusing, Mode::mute};

char hex(unsigned v)
{
    // Keeps only the low four bits, so byte_text() can pass a whole byte for the second digit:
    // 0x21 gives "2" from 0x21 >> 4 and "1" from the mask.
    return "0123456789abcdef"[v & 15];
}

std::string byte_text(std::uint8_t b)
{
    return std::string{hex(b >> 4), hex(b)};
}

// Predicts what the microcontroller does with the next transfer. Rig changes it in step with the
// simulated one; if the two drift apart, correct driver behaviour is reported as a failure.
class Model {
public:
    explicit Model(FuzzInput& in)
    {
        for (const char* file : query_files)
            answers[query_command(file)] = in.byte();
        // Setting the lowest bit keeps the first answer from being 0: 0x04 becomes 0x05.
        answers[0x01] |= 1;  // a microcontroller that answers the probe's test
    }

    // Whether the next transfer fails, and why.
    bool write_refused() const { return injected || mode == Mode::silent || mode == Mode::refusing; }
    // A mute microcontroller takes the command and fails only the read. A refusing one is not
    // listed, since its query already ends at the write.
    bool read_refused() const { return injected || mode == Mode::silent || mode == Mode::mute; }

    std::map<std::uint8_t, std::uint8_t> answers;
    Mode mode = Mode::answering;
    bool injected = false;  // the next transfer is made to fail
};

// Runs each step on the driver and on the model and compares the two. It keeps a reference to the
// model, which must therefore outlive it.
class Rig {
public:
    explicit Rig(Model& model) : model_(model), rig_(Mode::answering, model.answers)
    {
        rig_.load();
        expect_bound();
    }

    void expect_bound()
    {
        std::vector<std::string> problems;
        if (host::bound_driver(rig_.dev()) != "oxel_control")
            problems.push_back("not bound");
        if (!rig_.line_logical())
            problems.push_back("external_ctrl_tx not at logical 1 while bound");
        fail_if(problems, "bind");
        // Drops the probe's transfers and messages, so the next step is compared only with its
        // own.
        take();
    }

    // The bus's transactions since the last call, as "30 W 20 01".
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        for (const auto& t : rig_.bus().transactions())
            out.push_back(t.text());
        rig_.bus().clear_transactions();
        // The log goes too, so callers must fetch rig_.log() before calling take().
        host::klog_clear();
        return out;
    }

    void store(const std::string& file, std::string_view written)
    {
        const std::string text = c_text(written);
        const auto value = store_value(file, text);
        host::klog_clear();
        const long ret = host::sysfs_write(rig_.dev(), file, written);
        const auto log = rig_.log();
        const auto sent = take();
        const bool power = file == "module_power";
        const std::uint8_t command = power ? 0x20 : 0x10;
        std::vector<std::string> want_sent;
        std::vector<std::string> want_log;
        // Success returns the length of what was written, not that of the text taken from it.
        long want = static_cast<long>(written.size());
        // An empty write expects 0, with no transfer and no message. Like an invalid word, it
        // leaves an injected fault pending for a later step.
        if (written.empty()) {
            want = 0;
        } else if (!value) {
            want = -EINVAL;
            want_log = {"err: " + std::string(power ? "Module Power" : "LED Mode") +
                        ": Invalid input string: " + text};
        } else {
            // Expected even when the write is refused, because the bus records failed transfers as
            // well. A value of 1 for module_power gives "30 W 20 01".
            want_sent = {"30 W " + byte_text(command) + " " + byte_text(*value)};
            if (model_.write_refused()) {
                want = -EINVAL;
                want_log = {power ? "err: Module Power: Set a new module power state\n"
                                  : "err: LED Mode: Unable to set Signal LED Mode\n"};
            } else if (power) {
                // The setting goes out under command 0x20 but is read back under 0x21; without
                // this a later query would expect the old state.
                model_.answers[0x21] = *value;  // the state follows the setting
            }
            model_.injected = false;
        }
        std::vector<std::string> problems;
        if (ret != want)
            problems.push_back(file + ": returned " + std::to_string(ret) + ", expected " +
                               std::to_string(want));
        if (sent != want_sent)
            problems.push_back(file + ": sent other transfers than its word gives");
        if (log != want_log)
            problems.push_back(file + ": logged other messages than its rules give");
        fail_if(problems, "store");
    }

    void query(const std::string& file)
    {
        const std::uint8_t command = query_command(file);
        // Taken before the flag is cleared below, since an injected fault hits the write, the
        // query's first transfer. The expected traffic is then the write alone.
        const bool write_fails = model_.write_refused();
        std::vector<std::string> want_sent = {"30 W " + byte_text(command)};
        std::optional<std::uint8_t> answer;
        if (!write_fails) {
            want_sent.push_back("30 R 1");
            model_.injected = false;
            // In mode zero the read succeeds with 0 whatever answer is set. With a failed read the
            // optional stays empty and expect_query() gives the text for no answer.
            if (!model_.read_refused())
                answer = model_.mode == Mode::zero ? 0 : model_.answers[command];
        }
        // One query uses the fault up, even where the mode would have refused the write anyway.
        model_.injected = false;
        const QueryExpectation want = expect_query(file, answer, write_fails);
        host::klog_clear();
        const host::ReadResult r = host::sysfs_read(rig_.dev(), file);
        const auto log = rig_.log();
        std::vector<std::string> problems;
        if (r.ret != static_cast<long>(want.text.size()) || r.data != want.text)
            problems.push_back(file + ": read \"" + r.data + "\", expected \"" + want.text + "\"");
        if (log != want.log)
            problems.push_back(file + ": logged other messages than its rules give");
        if (take() != want_sent)
            problems.push_back(file + ": sent other transfers than a query");
        fail_if(problems, "query");
    }

    void set_mode(Mode mode)
    {
        model_.mode = mode;
        rig_.mcu.set_mode(mode);
    }

    void set_answer(std::uint8_t command, std::uint8_t answer)
    {
        model_.answers[command] = answer;
        rig_.mcu.set_answer(command, answer);
    }

    void inject()
    {
        rig_.bus().fail_next(OxelRig::address, 1, -EIO);
        // A flag, not a count: injecting twice before a transfer still predicts one failure.
        model_.injected = true;
    }

    void rebind()
    {
        if (host::unbind_device(rig_.dev()) != 0)
            fail_if({"unbind failed"}, "rebind");
        if (rig_.line_logical())
            fail_if({"external_ctrl_tx not at logical 0 after unbinding"}, "rebind");
        // Also clears the log, so messages from the removal do not reach a later comparison.
        if (!take().empty())
            fail_if({"remove sent something on the bus"}, "rebind");
        if (host::bind_device(rig_.dev(), "oxel_control") != 0)
            fail_if({"bind failed"}, "rebind");
        // Binding is expected to succeed in any mode and with a pending fault, because a failed
        // test does not stop the probe.
        model_.injected = false;  // the probe's test met it
        expect_bound();
    }

private:
    Model& model_;
    OxelRig rig_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    host::Kernel kernel;
    {
        // Takes the first four input bytes as answers, before any step is read.
        Model model(in);
        Rig rig(model);
        for (int step = 0; step < max_steps && !in.empty(); ++step) {
            const std::uint8_t op = in.byte();
            switch (op % 8) {
            case 0:
            case 1:
                // Lengths run from 0 to 4096, so both the empty write and a full page occur.
                rig.store("module_power", in.bytes(in.word() % 4097));
                break;
            case 2:
                rig.store("signal_led_mode", in.bytes(in.word() % 4097));
                break;
            case 3:
                rig.query(query_files[in.byte() % 4]);
                break;
            case 4:
                rig.set_mode(modes[in.byte() % std::size(modes)]);
                break;
            case 5: {
                const std::uint8_t which = in.byte();
                // The lowest bit is not forced here, so command 0x01 may answer 0 at a later
                // rebinding.
                rig.set_answer(query_command(query_files[which % 4]), in.byte());
                break;
            }
            case 6:
                rig.inject();
                break;
            default:
                rig.rebind();
                break;
            }
        }
        host::unload_module("oxel");
    }
    // Comes after the block so that the rig is gone by the time leftovers are looked for.
    fail_if(kernel.shutdown(), "shutdown");
    return 0;
}
