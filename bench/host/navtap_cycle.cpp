// navtap_cycle: one poll cycle of the GNSS stream driver at full load on the
// host kernel layer, its bus transfers from the adapter's transaction log
// against the least that the receiver's DDC interface needs for the same
// bytes (one count read, one read of them all), and the time the cycle
// holds data_mutex on the bus model of bus_time.hpp.
//
// Prints "navtap KEY VALUE" lines and a note; exits 1 when the cycle is not
// the one described (the driver not bound, bytes missing, the lock not held).
#include <fcntl.h>

#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "bus_time.hpp"
#include "host/gnss_receiver.hpp"
#include "host/kernel.hpp"
#include "host/sleepers.hpp"

extern "C" {
#include <linux/device.h>
#include <linux/i2c.h>
}

namespace {

constexpr unsigned address = 0x42;
constexpr std::size_t buffer_room = 4095;  // the driver's buffer, less its NUL
constexpr unsigned clocks_hz[] = {100000, 400000};
const std::string gga = "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n";

// More output than one cycle may take, in whole sentences after a lead-in
// that makes each cycle's bytes end where the next cycle's sentences begin:
// read out, the buffer is then empty.
void fill(host::GnssReceiver& receiver)
{
    receiver.feed(std::string(buffer_room % gga.size(), ' '));
    while (receiver.ready() < 2 * buffer_room)
        receiver.feed(gga);
}

void print(const char* key, double value)
{
    std::printf("navtap %s %.6g\n", key, value);
}

void print_cost(const std::string& prefix, const BusCost& cost)
{
    print((prefix + "transfers").c_str(), static_cast<double>(cost.transfers));
    print((prefix + "wire_bytes").c_str(), static_cast<double>(cost.wire_bytes));
    print((prefix + "payload").c_str(), static_cast<double>(cost.payload));
    for (const unsigned hz : clocks_hz)
        print((prefix + "hold_us_" + std::to_string(hz / 1000) + "k").c_str(),
              cost.microseconds(hz));
}

int fail(const char* why)
{
    std::fprintf(stderr, "navtap_cycle: %s\n", why);
    return 1;
}

// A second full cycle, stopped inside its last stream read: a reader of
// dump_message must then wait for data_mutex.
bool mutex_held_at_last_read(host::GnssReceiver& receiver, ::device& dev, std::size_t pieces)
{
    while (host::sysfs_read(dev, "dump_message").ret > 0) {
    }
    receiver.hold_plain_read(static_cast<int>(pieces - 1));
    std::thread cycle([] { host::advance_ms(500); });
    bool waited = false;
    if (receiver.wait_until_held()) {
        auto reader = std::async(std::launch::async,
                                 [&dev] { return host::sysfs_read(dev, "dump_message").ret; });
        waited = host::wait_for_sleepers(host::SleepSite::mutex, 1, std::chrono::seconds(10));
        receiver.release();
        waited = reader.get() > 0 && waited;
    }
    receiver.release();
    cycle.join();
    return waited;
}

}  // namespace

int main()
{
    host::Kernel kernel;
    host::GnssReceiver receiver;
    host::I2cBus bus = host::add_i2c_adapter(0);
    bus.attach(address, receiver);
    ::i2c_client& client = host::add_i2c_client(bus, "navtap", address);
    if (host::load_module("navtap") != 0 || host::bound_driver(client.dev) != "navtap")
        return fail("navtap did not bind");

    fill(receiver);
    bus.clear_transactions();
    host::advance_ms(500);  // the first cycle, 500 ms after probe
    BusCost cycle;
    for (const host::I2cTransaction& t : bus.transactions())
        cycle += transfer_cost(t);
    if (receiver.sent().size() != buffer_room || cycle.payload != buffer_room + 2)
        return fail("the cycle did not take a full buffer");

    // The least for the same bytes: the count as one combined transfer
    // (register byte written, two bytes read), then every byte in one read.
    BusCost least = transfer_cost({{false, 1}, {true, 2}});
    least += transfer_cost({{true, static_cast<unsigned>(buffer_room)}});

    print_cost("cycle_", cycle);
    print_cost("least_", least);
    const std::size_t pieces = cycle.transfers - 1;
    if (!mutex_held_at_last_read(receiver, client.dev, pieces))
        return fail("a reader did not wait for data_mutex during the cycle's last read");
    std::printf("note navtap a reader of dump_message waited for data_mutex during the cycle's"
                " last stream read (transfer %llu of %llu)\n",
                static_cast<unsigned long long>(cycle.transfers),
                static_cast<unsigned long long>(cycle.transfers));
    return 0;
}
