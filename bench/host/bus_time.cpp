/*
 * Counts a transfer's bytes and clock periods from its message lengths alone; logged transactions
 * are first reduced to such messages, and sums become time only at the end.
 */
#include "bus_time.hpp"

namespace {

constexpr unsigned periods_per_byte = 9;
constexpr unsigned periods_per_condition = 1;

}  // namespace

BusCost& BusCost::operator+=(const BusCost& other)
{
    transfers += other.transfers;
    wire_bytes += other.wire_bytes;
    payload += other.payload;
    periods += other.periods;
    return *this;
}

double BusCost::microseconds(unsigned clock_hz) const
{
    // At 100000 Hz, 48 periods give 480 microseconds.
    return static_cast<double>(periods) * 1e6 / clock_hz;
}

BusCost transfer_cost(const std::vector<BusMessage>& msgs)
{
    BusCost cost;
    cost.transfers = 1;
    for (const BusMessage& msg : msgs) {
        cost.wire_bytes += 1 + msg.len;
        if (msg.read)
            cost.payload += msg.len;
        // Writing one byte, then reading two: 19 + 28, and the stop makes 48.
        cost.periods += periods_per_condition + periods_per_byte * (1 + msg.len);
    }
    cost.periods += periods_per_condition;  // stop
    return cost;
}

BusCost transfer_cost(const host::I2cTransaction& transaction)
{
    std::vector<BusMessage> msgs;
    for (const host::I2cMessage& msg : transaction.msgs)
        msgs.push_back({msg.read, msg.len});
    return transfer_cost(msgs);
}
