// The control microcontroller model: its command set, its settings, its
// reset input and the log of what reached it.
#include <cstdio>
#include <thread>

extern "C" {
#include <linux/errno.h>
#include <linux/i2c.h>
}

#include "host/clock.hpp"
#include "host/oxel_mcu.hpp"

namespace host {
namespace {

// Models a chip driven by command bytes: a write selects a command and may store a setting, and a
// read returns the stored answer of the selected command. transfer() takes the mutex, lets
// exchange_locked() work through the messages and logs the outcome, failures included. The mode
// decides which messages are refused, while reset state and restarts are worked out from the GPIO
// line and its event log. Methods ending in _locked expect the caller to hold mutex_.
constexpr std::uint8_t cmd_version = 0x00;
constexpr std::uint8_t cmd_mode = 0x01;
constexpr std::uint8_t cmd_power = 0x20;
constexpr std::uint8_t cmd_power_state = 0x21;
constexpr std::uint8_t cmd_boot_failures = 0x22;

using Kind = OxelMcu::Transaction::Kind;

// Judges by the number of messages, direction and length alone. A write followed by a read in one
// transfer is two messages and so counts as other.
Kind kind_of(std::span<const ::i2c_msg> msgs)
{
    if (msgs.size() != 1)
        return Kind::other;
    const bool read = msgs[0].flags & I2C_M_RD;
    if (read && msgs[0].len == 1)
        return Kind::receive_byte;
    if (!read && msgs[0].len == 1)
        return Kind::send_byte;
    if (!read && msgs[0].len == 2)
        return Kind::write_byte;
    return Kind::other;
}

}  // namespace

std::string OxelMcu::Transaction::text() const
{
    // Indexed by the enumerator's value, so the order must match Kind.
    static const char* const names[] = {"send", "receive", "write", "other"};
    std::string out = names[static_cast<int>(kind)];
    for (auto b : bytes) {
        // Room for a space, two hex digits and the NUL.
        char byte[4];
        std::snprintf(byte, sizeof(byte), " %02x", b);
        out += byte;
    }
    // Marks every negative result, -EIO as well as -ENXIO.
    if (result < 0)
        out += " nak";
    return out;
}

OxelMcu::OxelMcu()
{
    answers_[cmd_version] = default_version;
    answers_[cmd_mode] = default_mode;
    answers_[cmd_power_state] = 0;
    answers_[cmd_boot_failures] = 0;
}

void OxelMcu::set_mode(Mode mode)
{
    std::lock_guard lock(mutex_);
    mode_ = mode;
    // Restarts up to now are the baseline, so after_reset ends only with a restart that follows
    // this call.
    restarts_at_mode_ = restarts_locked();
}

OxelMcu::Mode OxelMcu::mode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

void OxelMcu::set_answer(std::uint8_t command, std::uint8_t value)
{
    std::lock_guard lock(mutex_);
    answers_[command] = value;
}

std::optional<std::uint8_t> OxelMcu::setting(std::uint8_t command) const
{
    std::lock_guard lock(mutex_);
    return settings_[command];
}

void OxelMcu::connect_reset(GpioChip& chip, unsigned offset, bool active_low)
{
    std::lock_guard lock(mutex_);
    reset_chip_ = &chip;
    reset_offset_ = offset;
    reset_active_low_ = active_low;
    // Moves of the line already in the log must not pass for new restarts.
    restarts_seen_ = restarts_at_mode_ = restarts_locked();
}

int OxelMcu::restarts() const
{
    std::lock_guard lock(mutex_);
    return restarts_locked();
}

void OxelMcu::set_transfer_pause(std::chrono::microseconds pause)
{
    std::lock_guard lock(mutex_);
    pause_ = pause;
}

std::vector<OxelMcu::Transaction> OxelMcu::transactions() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> OxelMcu::transaction_texts() const
{
    std::vector<std::string> texts;
    for (const auto& t : transactions())
        texts.push_back(t.text());
    return texts;
}

void OxelMcu::clear_transactions()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

bool OxelMcu::in_reset_locked() const
{
    if (!reset_chip_)
        return false;
    // With active_low set, level 1 holds the chip in reset; without it, level 0 does.
    return reset_chip_->level(reset_offset_) == reset_active_low_;
}

// Every move of the line to logical 1 is a return from reset. The line's
// history lives in the controllers' common log.
int OxelMcu::restarts_locked() const
{
    if (!reset_chip_)
        return 0;
    int n = 0;
    for (const auto& e : gpio_events()) {
        // The log is shared by the controllers, hence the match on label and offset. Setting the
        // level the line already has is no restart.
        if (e.chip == reset_chip_->label() && e.offset == reset_offset_ && e.changed &&
            e.level != reset_active_low_)
            ++n;
    }
    return n;
}

int OxelMcu::transfer(std::span<::i2c_msg> msgs)
{
    std::chrono::microseconds pause;
    int result;
    {
        std::lock_guard lock(mutex_);
        Transaction rec{now_us(), kind_of(msgs), {}, 0};
        result = rec.result = exchange_locked(msgs, rec);
        log_.push_back(std::move(rec));
        // Copied under the lock so that the sleep below runs without it and other threads can
        // still read the log or change the mode.
        pause = pause_;
    }
    // The bus stays busy meanwhile: the caller holds the adapter.
    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
    return result;
}

int OxelMcu::exchange_locked(std::span<::i2c_msg> msgs, Transaction& rec)
{
    const int restarts = restarts_locked();
    // Restarts are noticed only here, at the next transfer. Settings and answers outlive them.
    if (restarts > restarts_seen_) {
        // A restart forgets the command it was given.
        restarts_seen_ = restarts;
        last_command_.reset();
    }
    if (mode_ == Mode::after_reset && restarts > restarts_at_mode_)
        mode_ = Mode::answering;

    // Worked out after the mode change above, so the first transfer after a restart is already
    // answered, unless the line is back in reset.
    const bool deaf = in_reset_locked() || mode_ == Mode::silent || mode_ == Mode::after_reset;
    for (auto& msg : msgs) {
        if (!(msg.flags & I2C_M_RD)) {
            // Logged before the checks, so a refused write still shows its bytes.
            rec.bytes.insert(rec.bytes.end(), msg.buf, msg.buf + msg.len);
            if (deaf)
                return -ENXIO;
            // Only writes are refused in this mode; a read on its own still gets an answer.
            if (mode_ == Mode::refusing)
                return -EIO;
            if (msg.len >= 1)
                last_command_ = msg.buf[0];
            // Writing 20 01 stores setting 0x20 = 1 and also makes command 0x21 answer 1. Bytes
            // after the second are only logged.
            if (msg.len >= 2) {
                settings_[msg.buf[0]] = msg.buf[1];
                if (msg.buf[0] == cmd_power)
                    answers_[cmd_power_state] = msg.buf[1];
            }
            continue;
        }
        // A mute chip accepts writes and fails reads, so a write and read pair fails at its second
        // message with the command already taken.
        if (deaf || mode_ == Mode::mute)
            return -ENXIO;
        std::uint8_t value = no_answer;
        if (mode_ == Mode::zero)
            value = 0;
        else if (last_command_ && answers_[*last_command_])
            value = *answers_[*last_command_];
        // A longer read gets the same byte repeated.
        for (unsigned i = 0; i < msg.len; ++i)
            msg.buf[i] = value;
        rec.bytes.insert(rec.bytes.end(), msg.buf, msg.buf + msg.len);
    }
    return static_cast<int>(msgs.size());
}

}  // namespace host
