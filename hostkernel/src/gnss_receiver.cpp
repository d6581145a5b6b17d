// The simulated GNSS receiver's DDC registers, stream and faults.
#include <algorithm>

extern "C" {
#include <linux/i2c.h>
}

#include "host/clock.hpp"
#include "host/gnss_receiver.hpp"

namespace host {
namespace {

// Plays the receiver's end of the I2C bus: feed() queues output bytes, and transfer() serves them
// through a register pointer that writes set and reads move along. A transfer is classified first,
// then meets its planned hold or failure, is applied to the registers if it may go ahead, and is
// logged with its result. One mutex covers the queue, the pointer, the fault plans and the log, so
// another thread can feed and inspect while a driver reads.
std::string hex_byte(std::uint8_t b)
{
    static const char digits[] = "0123456789abcdef";
    return {digits[b >> 4], digits[b & 0xf]};
}

bool is_read(const ::i2c_msg& msg)
{
    return msg.flags & I2C_M_RD;
}

}  // namespace

// A two-byte read at 0xfd that ended in -5 becomes "register fd 2 -> -5"; a successful one stops
// after the length.
std::string GnssReceiver::Access::text() const
{
    std::string out;
    switch (kind) {
        case Kind::register_read:
            out = "register " + hex_byte(reg) + " " + std::to_string(len);
            break;
        case Kind::plain_read:
            out = "plain " + hex_byte(reg) + " " + std::to_string(len);
            break;
        case Kind::pointer_write:
            out = "pointer " + hex_byte(reg);
            break;
        case Kind::other:
            out = "other";
            break;
    }
    // Success is the number of messages: 2 for a register read, 1 for a plain read or pointer
    // write.
    const int done = kind == Kind::register_read ? 2 : 1;
    if (kind != Kind::other && result != done)
        out += " -> " + std::to_string(result);
    return out;
}

void GnssReceiver::feed(std::string_view output)
{
    std::lock_guard lock(mutex_);
    output_.insert(output_.end(), output.begin(), output.end());
}

std::size_t GnssReceiver::ready() const
{
    std::lock_guard lock(mutex_);
    return output_.size();
}

std::string GnssReceiver::sent() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<GnssReceiver::Access> GnssReceiver::accesses() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> GnssReceiver::access_texts() const
{
    std::vector<std::string> texts;
    for (const auto& a : accesses())
        texts.push_back(a.text());
    return texts;
}

void GnssReceiver::clear_accesses()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

void GnssReceiver::fail_register_reads(std::uint8_t reg, int count, int error)
{
    std::lock_guard lock(mutex_);
    // Replaces an earlier plan for the same register, with whatever was left of its count.
    register_failures_[reg] = {count, error};
}

void GnssReceiver::fail_plain_read(int nth, int error)
{
    std::lock_guard lock(mutex_);
    // Plain reads are numbered from 0 and nth is relative to those already made: after 5 reads,
    // nth 0 plans number 5, the very next one.
    plain_failures_[plain_reads_ + nth] = error;
}

void GnssReceiver::hold_plain_read(int nth)
{
    std::lock_guard lock(mutex_);
    hold_at_ = plain_reads_ + nth;
    holding_ = false;
    // A true value left from an earlier hold would let the new one pass without stopping.
    released_ = false;
}

bool GnssReceiver::wait_until_held(std::chrono::milliseconds guard)
{
    std::unique_lock lock(mutex_);
    // The wait gives up the mutex, so transfer() can get in and set holding_. False means the
    // guard time ran out first.
    return hold_changed_.wait_for(lock, guard, [this] { return holding_; });
}

void GnssReceiver::release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    hold_changed_.notify_all();
}

// Tells the access kinds apart by message count, direction and length. A plain read names no
// register, so the current pointer is recorded for it.
GnssReceiver::Access GnssReceiver::classify(std::span<::i2c_msg> msgs, std::uint8_t pointer)
{
    Access a{now_us(), Access::Kind::other, 0, 0, 0};
    if (msgs.size() == 1 && is_read(msgs[0]))
        a = {a.time_us, Access::Kind::plain_read, pointer, msgs[0].len, 0};
    else if (msgs.size() == 1 && msgs[0].len == 1)
        a = {a.time_us, Access::Kind::pointer_write, msgs[0].buf[0], 0, 0};
    else if (msgs.size() == 2 && !is_read(msgs[0]) && msgs[0].len == 1 && is_read(msgs[1]))
        a = {a.time_us, Access::Kind::register_read, msgs[0].buf[0], msgs[1].len, 0};
    return a;
}

std::uint8_t GnssReceiver::read_byte_locked()
{
    // The count registers hold 16 bits, so a longer queue reports 0xffff. With 300 bytes queued
    // the count is 0x012c, giving 01 high and 2c low.
    const std::size_t count = std::min<std::size_t>(output_.size(), 0xffff);
    std::uint8_t value = 0;
    switch (pointer_) {
        case reg_count_high:
            value = static_cast<std::uint8_t>(count >> 8);
            break;
        case reg_count_low:
            value = static_cast<std::uint8_t>(count & 0xff);
            break;
        case reg_stream:
            // Idle bytes are made up on the spot: they are not added to sent_.
            if (output_.empty())
                return idle_byte;
            value = output_.front();
            output_.pop_front();
            sent_.push_back(static_cast<char>(value));
            // Returning here skips the increment below, so a long read keeps draining the stream
            // register.
            return value;
        default:
            break;  // registers below the count read as 0
    }
    ++pointer_;
    return value;
}

void GnssReceiver::apply_locked(std::span<::i2c_msg> msgs)
{
    for (auto& msg : msgs) {
        if (!is_read(msg)) {
            // Only the first byte written matters, and an empty write has none to take.
            if (msg.len)
                pointer_ = msg.buf[0];
            continue;
        }
        for (unsigned i = 0; i < msg.len; ++i)
            msg.buf[i] = read_byte_locked();
    }
}

int GnssReceiver::transfer(std::span<::i2c_msg> msgs)
{
    std::unique_lock lock(mutex_);
    Access a = classify(msgs, pointer_);
    a.result = static_cast<int>(msgs.size());

    if (a.kind == Access::Kind::register_read) {
        auto fail = register_failures_.find(a.reg);
        if (fail != register_failures_.end()) {
            a.result = fail->second.error;
            if (--fail->second.count <= 0)
                register_failures_.erase(fail);
        }
    } else if (a.kind == Access::Kind::plain_read) {
        const long number = plain_reads_++;
        // The number was taken before waiting, so reads that arrive during the hold get later
        // ones.
        if (hold_at_ == number) {
            holding_ = true;
            hold_changed_.notify_all();
            // Waiting gives up the mutex, so feed() and release() can run; bytes fed meanwhile can
            // still be returned by this read.
            hold_changed_.wait(lock, [this] { return released_; });
            hold_at_.reset();
            holding_ = false;
        }
        auto fail = plain_failures_.find(number);
        if (fail != plain_failures_.end()) {
            a.result = fail->second;
            plain_failures_.erase(fail);
            // A negative planned error still drains the queue into sent_, while a planned 0
            // consumes nothing.
            if (a.result < 0)
                apply_locked(msgs);  // sent, then lost
        }
    }

    if (a.result == static_cast<int>(msgs.size()))
        apply_locked(msgs);
    log_.push_back(a);
    return a.result;
}

}  // namespace host
