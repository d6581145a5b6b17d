// A GNSS receiver on a simulated I2C bus, as its DDC interface shows it.
//
// Registers 0xfd and 0xfe hold the number of output bytes ready (0xfd the
// high byte), 0xff is the output stream. A write of one byte sets the
// register pointer; each byte read returns the register under the pointer
// and moves it on, 0xfd to 0xfe to 0xff, where it rests, so that plain
// reads take stream bytes. A read of 0xff with nothing ready gives 0xff.
// Bytes written after the register byte would be input to the receiver,
// which this model does not take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/i2c.hpp"

namespace host {

class GnssReceiver : public I2cTarget {
public:
    static constexpr std::uint8_t reg_count_high = 0xfd;
    static constexpr std::uint8_t reg_count_low = 0xfe;
    static constexpr std::uint8_t reg_stream = 0xff;
    static constexpr std::uint8_t idle_byte = 0xff;  // the stream with nothing ready

    // One transfer as the receiver saw it.
    struct Access {
        enum class Kind {
            register_read,  // register byte written, then a read
            plain_read,     // a read alone, from where the pointer rests
            pointer_write,  // register byte written, nothing read
            other,
        };
        std::uint64_t time_us;  // virtual time
        Kind kind;
        std::uint8_t reg;  // the register the read began at, or the one set
        unsigned len;      // bytes asked for
        int result;        // messages done, or a negative errno
        // "register fd 2", "plain ff 4", "pointer ff", "other"; a failed
        // transfer ends in " -> <errno>", one done in part in " -> <count>".
        std::string text() const;
    };

    GnssReceiver() = default;
    GnssReceiver(const GnssReceiver&) = delete;
    GnssReceiver& operator=(const GnssReceiver&) = delete;

    // Output of the receiver, ready to be read after what is ready already.
    void feed(std::string_view output);
    // Bytes ready and not yet read.
    std::size_t ready() const;
    // Bytes handed out through the stream register so far.
    std::string sent() const;

    std::vector<Access> accesses() const;
    std::vector<std::string> access_texts() const;
    void clear_accesses();

    // The next count register reads that begin at reg fail with error; the
    // receiver's state does not change.
    void fail_register_reads(std::uint8_t reg, int count, int error);
    // The nth plain read from now (0: the next one) fails. With a negative
    // errno the bytes were sent and lost on the way, and the transfer
    // fails with it; with 0 the read is not done at all (0 messages done)
    // and nothing is taken from the stream.
    void fail_plain_read(int nth, int error);
    // The nth plain read from now waits, before it takes a byte, until
    // release(); the bus stays busy meanwhile, as for a stretched clock.
    void hold_plain_read(int nth);
    // Waits until the held read has begun; false when the guard runs out.
    bool wait_until_held(std::chrono::milliseconds guard = std::chrono::seconds(30));
    void release();

    int transfer(std::span<::i2c_msg> msgs) override;

private:
    std::uint8_t read_byte_locked();
    void apply_locked(std::span<::i2c_msg> msgs);
    static Access classify(std::span<::i2c_msg> msgs, std::uint8_t pointer);

    mutable std::mutex mutex_;
    std::condition_variable hold_changed_;
    std::deque<std::uint8_t> output_;
    std::string sent_;
    std::uint8_t pointer_ = reg_stream;
    std::vector<Access> log_;
    struct RegisterFailure {
        int count;
        int error;
    };
    std::map<std::uint8_t, RegisterFailure> register_failures_;
    long plain_reads_ = 0;                // plain reads begun so far
    std::map<long, int> plain_failures_;  // by the number of the read
    std::optional<long> hold_at_;
    bool holding_ = false;
    bool released_ = false;
};

}  // namespace host
