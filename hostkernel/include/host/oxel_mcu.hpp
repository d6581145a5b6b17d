// The board's control microcontroller as a device on a simulated I2C bus.
//
// It speaks one-byte commands: a Send Byte names a command, a later
// Receive Byte answers the command received last, and a Write Byte of
// command and value is a setting, which it keeps. Its reset input hangs on
// a GPIO line: while that line is at logical 0 the microcontroller is held
// in reset and acknowledges nothing; each return to logical 1 restarts it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/gpio.hpp"
#include "host/i2c.hpp"

namespace host {

class OxelMcu : public I2cTarget {
public:
    enum class Mode {
        answering,    // acknowledges everything, answers the last command
        silent,       // acknowledges nothing: every transfer gets -ENXIO
        zero,         // acknowledges everything, answers 0 to every query
        refusing,     // acknowledges its address but no byte written (-EIO)
        mute,         // takes what it is sent, answers no Receive Byte (-ENXIO)
        after_reset,  // silent until its reset line has pulsed, then answering
    };

    struct Transaction {
        enum class Kind { send_byte, receive_byte, write_byte, other };
        std::uint64_t time_us;  // virtual time
        Kind kind;
        std::vector<std::uint8_t> bytes;  // written, or answered
        int result;                       // messages done, or a negative errno
        // "send 01", "receive 05", "write 20 01", "other 01 05"; a refused
        // transaction ends in " nak".
        std::string text() const;
    };

    // Answers to the query commands of a freshly started microcontroller.
    static constexpr std::uint8_t default_version = 1;
    static constexpr std::uint8_t default_mode = 5;
    // The answer to a command it has no answer for, or to no command.
    static constexpr std::uint8_t no_answer = 0xff;

    OxelMcu();
    OxelMcu(const OxelMcu&) = delete;
    OxelMcu& operator=(const OxelMcu&) = delete;

    void set_mode(Mode mode);
    Mode mode() const;
    // What a Receive Byte after this command answers. Command 0x21, the
    // module's power state, also follows the setting 0x20.
    void set_answer(std::uint8_t command, std::uint8_t value);
    // The last value received for a setting command, if any.
    std::optional<std::uint8_t> setting(std::uint8_t command) const;

    // Wires the reset input to a line (logical 0 holds it in reset).
    void connect_reset(GpioChip& chip, unsigned offset, bool active_low = false);
    // Times the microcontroller has come out of reset since it was wired.
    int restarts() const;

    // A slow device: every transfer takes this long in real time, so that
    // other tasks run while it lasts.
    void set_transfer_pause(std::chrono::microseconds pause);

    std::vector<Transaction> transactions() const;
    std::vector<std::string> transaction_texts() const;
    void clear_transactions();

    int transfer(std::span<::i2c_msg> msgs) override;

private:
    bool in_reset_locked() const;
    int restarts_locked() const;
    int exchange_locked(std::span<::i2c_msg> msgs, Transaction& rec);

    mutable std::mutex mutex_;
    Mode mode_ = Mode::answering;
    std::array<std::optional<std::uint8_t>, 256> answers_{};
    std::array<std::optional<std::uint8_t>, 256> settings_{};
    std::optional<std::uint8_t> last_command_;
    GpioChip* reset_chip_ = nullptr;
    unsigned reset_offset_ = 0;
    bool reset_active_low_ = false;
    int restarts_seen_ = 0;     // restarts already acted on
    int restarts_at_mode_ = 0;  // restarts when after_reset was chosen
    std::chrono::microseconds pause_{0};
    std::vector<Transaction> log_;
};

}  // namespace host
