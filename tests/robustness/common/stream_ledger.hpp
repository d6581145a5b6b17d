// The bytes the GNSS receiver handed to one binding of the driver, and the
// rules the driver's buffer and its reads keep over them:
// - what the buffer holds is always the newest bytes that complete poll
//   cycles took from the receiver, in order (a cycle whose piece read
//   failed keeps nothing), and never bytes already handed out;
// - 0 <= data_len <= 4095;
// - a read returns the first "$" ... "\r" of the held bytes when a "\n"
//   follows, without the "\r", and removes it with what came before;
//   otherwise it fails with EAGAIN and drops held bytes from the front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/i2c.hpp"
#include "navtap_record.hpp"

namespace robustness {

class StreamLedger {
public:
    explicit StreamLedger(unsigned address) : address_(address) {}

    // Takes in the bus's transactions since the last call (the caller
    // clears the bus log afterwards).
    void absorb(const std::vector<host::I2cTransaction>& transactions);
    // A new binding starts from an empty buffer.
    void restart();

    // The buffer against the bytes received. After a cycle with a piece
    // read that was not done, the buffer as it is becomes the reference.
    std::vector<std::string> check_buffer(const NavtapRecordView& record);
    // A read of dump_message, given the buffer as it was just before it and
    // the record just after.
    std::vector<std::string> check_read(const std::string& held_before, long ret,
                                        const std::string& data, const NavtapRecordView& after);

private:
    unsigned address_;
    std::vector<int> bytes_;       // received in complete cycles; -1: not known
    std::size_t handed_out_ = 0;   // bytes_ before this were returned or dropped
    bool resync_ = false;
};

// The held bytes of the record, as a string.
std::string held_bytes(const NavtapRecordView& record);

}  // namespace robustness
