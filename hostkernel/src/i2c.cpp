// Simulated I2C adapters: transfers, SMBus over plain messages, the
// transaction log and injected failures.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <linux/errno.h>
#include <linux/i2c.h>
}

#include "driver_core_internal.hpp"
#include "host/clock.hpp"
#include "host/i2c.hpp"
#include "internal.hpp"

// Simulates I2C adapters and the client calls drivers make on them. The SMBus helpers build one or
// two messages and go through smbus() to transfer(), which applies a planned failure, asks the
// attached target or reports -ENXIO, and then logs the outcome; i2c_transfer_buffer_flags() checks
// functionality and calls transfer() directly. bus_lock covers transfers, targets and failures,
// and log_mutex just the log, so the log can be read while a target blocks. Targets are kept by
// pointer and must outlive their use.
struct host::I2cBus::Impl {
    ::i2c_adapter adapter{};
    std::mutex bus_lock;  // one transfer at a time, as the I2C core does
    std::uint32_t functionality = 0;
    std::map<unsigned, I2cTarget*> targets;
    struct Failure {
        int count;
        int error;
    };
    std::map<unsigned, Failure> failures;
    mutable std::mutex log_mutex;
    std::vector<I2cTransaction> log;
};

namespace host {
namespace {

std::mutex adapters_mutex;
std::vector<std::unique_ptr<I2cBus::Impl>> adapters;

I2cBus::Impl& impl_of(const ::i2c_adapter* adap)
{
    // Relies on add_i2c_adapter() having stored the Impl's own address in host; an adapter made
    // any other way cannot be used here.
    return *reinterpret_cast<I2cBus::Impl*>(adap->host);
}

int transfer(const ::i2c_client* client, ::i2c_msg* msgs, int num)
{
    I2cBus::Impl& bus = impl_of(client->adapter);
    std::lock_guard lock(bus.bus_lock);
    int result;
    auto fail = bus.failures.find(client->addr);
    // Planned failures come before targets, so the target does not see the failed transfer, and an
    // address with no target can fail with a chosen error too.
    if (fail != bus.failures.end() && fail->second.count > 0) {
        result = fail->second.error;
        // The entry goes with its last failure: a count of 2 fails two transfers and the third
        // reaches the target.
        if (--fail->second.count == 0)
            bus.failures.erase(fail);
    } else if (auto t = bus.targets.find(client->addr); t != bus.targets.end()) {
        // Called with bus_lock held, so a target that blocks here holds up the whole adapter.
        result = t->second->transfer(std::span<::i2c_msg>(msgs, static_cast<std::size_t>(num)));
    } else {
        result = -ENXIO;
    }
    I2cTransaction rec{now_us(), client->addr, {}, result};
    for (int i = 0; i < num; ++i) {
        const bool read = msgs[i].flags & I2C_M_RD;
        I2cMessage m{read, msgs[i].len, {}};
        // Written bytes are logged even on failure, but read bytes only if the result covers that
        // message. With result 1 of 2, a read in second place keeps its length and no data.
        if (!read || (result > i))
            m.data.assign(msgs[i].buf, msgs[i].buf + msgs[i].len);
        rec.msgs.push_back(std::move(m));
    }
    std::lock_guard log_lock(bus.log_mutex);
    // bus_lock is still held, so the log order is the order of the transfers.
    bus.log.push_back(std::move(rec));
    return result;
}

// An SMBus transaction made of plain messages: every message must be done.
int smbus(const ::i2c_client* client, ::i2c_msg* msgs, int num)
{
    const int ret = transfer(client, msgs, num);
    if (ret < 0)
        return ret;
    // A short count is an error to SMBus callers: 1 of 2 messages done becomes -EIO, while full
    // success becomes 0.
    return ret == num ? 0 : -EIO;
}

::i2c_msg write_msg(const ::i2c_client* client, u8* buf, u16 len)
{
    return {client->addr, 0, len, buf};
}

::i2c_msg read_msg(const ::i2c_client* client, u8* buf, u16 len)
{
    return {client->addr, I2C_M_RD, len, buf};
}

}  // namespace

// Address and written bytes are in hex, read lengths in decimal: writing fd to 0x42 and then
// reading 16 bytes gives "42 W fd + R 16". Read data is not shown.
std::string I2cTransaction::text() const
{
    char addr_text[8];
    std::snprintf(addr_text, sizeof(addr_text), "%02x", addr);
    std::string out = addr_text;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        out += i ? " + " : " ";
        if (msgs[i].read) {
            out += "R " + std::to_string(msgs[i].len);
            continue;
        }
        out += "W";
        for (auto b : msgs[i].data) {
            char byte[4];
            std::snprintf(byte, sizeof(byte), " %02x", b);
            out += byte;
        }
    }
    return out;
}

::i2c_adapter& I2cBus::adapter()
{
    return impl_.adapter;
}

void I2cBus::attach(unsigned addr, I2cTarget& target)
{
    std::lock_guard lock(impl_.bus_lock);
    // Attaching again at the same address replaces the earlier target.
    impl_.targets[addr] = &target;
}

void I2cBus::set_functionality(std::uint32_t functionality)
{
    std::lock_guard lock(impl_.bus_lock);
    impl_.functionality = functionality;
}

std::vector<I2cTransaction> I2cBus::transactions() const
{
    std::lock_guard lock(impl_.log_mutex);
    return impl_.log;
}

void I2cBus::clear_transactions()
{
    std::lock_guard lock(impl_.log_mutex);
    impl_.log.clear();
}

void I2cBus::fail_next(unsigned addr, int count, int error)
{
    std::lock_guard lock(impl_.bus_lock);
    // Replaces what was left of an earlier plan for this address. A count of 0 fails nothing.
    impl_.failures[addr] = {count, error};
}

I2cBus add_i2c_adapter(int nr, std::uint32_t functionality)
{
    std::lock_guard lock(adapters_mutex);
    auto impl = std::make_unique<I2cBus::Impl>();
    impl->functionality = functionality;
    impl->adapter.nr = nr;
    std::snprintf(impl->adapter.name, sizeof(impl->adapter.name), "host-i2c-%d", nr);
    // This back pointer is how impl_of() gets from the adapter a driver sees to the simulated bus.
    impl->adapter.host = reinterpret_cast<host_i2c_bus*>(impl.get());
    init_device(impl->adapter.dev, "i2c-" + std::to_string(nr), Bus::i2c);
    adapters.push_back(std::move(impl));
    // The handle refers to the Impl on the heap, so it stays good when the vector grows, until
    // reset_i2c().
    return I2cBus(*adapters.back());
}

::i2c_client& add_i2c_client(I2cBus bus, const std::string& name, unsigned addr, DtNode* node)
{
    auto rec = std::make_unique<DeviceRecord>();
    rec->bus = Bus::i2c;
    rec->client = std::make_unique<::i2c_client>();
    ::i2c_client& client = *rec->client;
    client.addr = static_cast<unsigned short>(addr);
    std::snprintf(client.name, sizeof(client.name), "%s", name.c_str());
    client.adapter = &bus.adapter();
    char dev_name_text[32];
    // Bus number, then the address in four hex digits: address 0x42 on bus 1 is named "1-0042".
    std::snprintf(dev_name_text, sizeof(dev_name_text), "%d-%04x", client.adapter->nr, addr);
    init_device(client.dev, dev_name_text, Bus::i2c);
    client.dev.parent = &client.adapter->dev;
    client.dev.of_node = node;
    // Must come last, since attaching to a driver can use the client at once. Moving the record
    // leaves the client where it is on the heap, so the reference still holds.
    add_device(std::move(rec));
    return client;
}

void reset_i2c()
{
    std::lock_guard lock(adapters_mutex);
    // Each device is destroyed while the adapter that contains it still exists.
    for (auto& impl : adapters)
        destroy_device(impl->adapter.dev);
    adapters.clear();
}

}  // namespace host

extern "C" {

u32 i2c_get_functionality(struct i2c_adapter* adap)
{
    return host::impl_of(adap).functionality;
}

s32 i2c_smbus_read_byte(const struct i2c_client* client)
{
    u8 value = 0;
    ::i2c_msg msg = host::read_msg(client, &value, 1);
    const int ret = host::smbus(client, &msg, 1);
    // Negative means an error; otherwise the byte comes back as 0 to 255, so the two cannot be
    // confused.
    return ret < 0 ? ret : value;
}

s32 i2c_smbus_write_byte(const struct i2c_client* client, u8 value)
{
    ::i2c_msg msg = host::write_msg(client, &value, 1);
    return host::smbus(client, &msg, 1);
}

s32 i2c_smbus_read_byte_data(const struct i2c_client* client, u8 command)
{
    u8 value = 0;
    ::i2c_msg msgs[] = {host::write_msg(client, &command, 1), host::read_msg(client, &value, 1)};
    const int ret = host::smbus(client, msgs, 2);
    return ret < 0 ? ret : value;
}

s32 i2c_smbus_write_byte_data(const struct i2c_client* client, u8 command, u8 value)
{
    u8 buf[] = {command, value};
    ::i2c_msg msg = host::write_msg(client, buf, 2);
    return host::smbus(client, &msg, 1);
}

s32 i2c_smbus_read_word_data(const struct i2c_client* client, u8 command)
{
    u8 word[2] = {};
    ::i2c_msg msgs[] = {host::write_msg(client, &command, 1), host::read_msg(client, word, 2)};
    const int ret = host::smbus(client, msgs, 2);
    // The low byte arrives first: 34 then 12 gives 0x1234.
    return ret < 0 ? ret : word[0] | (word[1] << 8);
}

int i2c_transfer_buffer_flags(const struct i2c_client* client, char* buf, int count, u16 flags)
{
    // Refused before reaching the bus, so nothing is logged and no planned failure is used up.
    if (!(i2c_get_functionality(client->adapter) & I2C_FUNC_I2C))
        return -EOPNOTSUPP;
    ::i2c_msg msg = {client->addr, flags, static_cast<u16>(count), reinterpret_cast<u8*>(buf)};
    const int ret = host::transfer(client, &msg, 1);
    // transfer() counts messages but callers expect bytes, so 1 becomes count; errors pass through
    // unchanged.
    return ret == 1 ? count : ret;
}

}  // extern "C"
