// What a transfer costs on an I2C bus: bytes on the wire and clock periods.
//
// The model: every message of a transfer begins with a start (or repeated
// start) condition and its address byte, every byte on the wire takes nine
// clock periods (eight bits and the acknowledge), the conditions one
// period each, and the transfer ends with a stop condition of one period.
// Controller and software time between transfers are left out, so the
// figures are what the bus itself needs at the least.
#pragma once

#include <cstdint>
#include <vector>

#include "host/i2c.hpp"

struct BusCost {
    std::uint64_t transfers = 0;
    std::uint64_t wire_bytes = 0;  // address bytes included
    std::uint64_t payload = 0;     // bytes read by the master
    std::uint64_t periods = 0;     // clock periods

    BusCost& operator+=(const BusCost& other);
    double microseconds(unsigned clock_hz) const;
};

// One message of a transfer, as the model sees it.
struct BusMessage {
    bool read;
    unsigned len;
};

BusCost transfer_cost(const std::vector<BusMessage>& msgs);
BusCost transfer_cost(const host::I2cTransaction& transaction);
