// Simulated I2C adapters and the devices on them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/devicetree.hpp"

struct i2c_adapter;
struct i2c_client;
struct i2c_msg;

namespace host {

// A device on the bus. transfer() gets the messages of one transfer with
// the buffers of read messages to fill, and returns the number of messages
// done or a negative errno (-ENXIO for an address not acknowledged).
class I2cTarget {
public:
    virtual ~I2cTarget() = default;
    virtual int transfer(std::span<::i2c_msg> msgs) = 0;
};

struct I2cMessage {
    bool read;
    unsigned len;
    std::vector<std::uint8_t> data;  // bytes written, or bytes read
};

struct I2cTransaction {
    std::uint64_t time_us;
    unsigned addr;
    std::vector<I2cMessage> msgs;
    int result;
    // "42 W fd + R 2"
    std::string text() const;
};

constexpr std::uint32_t i2c_full_functionality = 0x0fff0001;

class I2cBus {
public:
    ::i2c_adapter& adapter();
    void attach(unsigned addr, I2cTarget& target);
    void set_functionality(std::uint32_t functionality);
    std::vector<I2cTransaction> transactions() const;
    void clear_transactions();
    // The next count transfers to addr fail with error.
    void fail_next(unsigned addr, int count, int error);

    struct Impl;
    explicit I2cBus(Impl& impl) : impl_(impl) {}

private:
    Impl& impl_;
};

I2cBus add_i2c_adapter(int nr, std::uint32_t functionality = i2c_full_functionality);
// An I2C device, as from the device tree (node given) or from user space.
::i2c_client& add_i2c_client(I2cBus bus, const std::string& name, unsigned addr,
                             DtNode* node = nullptr);

}  // namespace host
