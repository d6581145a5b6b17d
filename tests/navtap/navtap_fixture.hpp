// The GNSS stream driver bound to a simulated receiver, and the ways a
// test reads its files and runs its poll cycles.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/gnss_receiver.hpp"
#include "host/sleepers.hpp"
#include "kernel_test.hpp"

// Limit in real time for what must happen at once: only a failing test
// ever waits for it.
constexpr std::chrono::seconds guard{30};
constexpr int guard_ms = 30000;
// Limit for a wake from a poll of guard_ms: far short of it, since a poll
// that times out on a removed file answers as a woken one does.
constexpr std::chrono::seconds wake_guard{10};

class NavtapTest : public KernelTest {
protected:
    static constexpr unsigned address = 0x42;

    void SetUp() override;

    // The client "navtap" on the receiver's address, then the module; the
    // probe's result is that of bind_device().
    void add_client(std::uint32_t functionality = host::i2c_full_functionality);
    void bind(std::uint32_t functionality = host::i2c_full_functionality);
    ::device& dev() const;

    // One poll cycle, or n: 500 ms of virtual time each.
    static void cycle(int n = 1);
    // A read of dump_message from a fresh open: the text, or nothing for
    // EAGAIN (any other result fails the test).
    std::optional<std::string> read_message();
    // Reads until EAGAIN.
    std::vector<std::string> read_all();
    // The receiver's accesses since the last call.
    std::vector<std::string> take_accesses();
    std::vector<std::string> driver_log() const { return device_log(dev()); }

    host::GnssReceiver receiver;
    std::optional<host::I2cBus> bus;
    ::i2c_client* client = nullptr;
};

// "register fd 2" followed by the plain reads of n stream bytes in pieces
// of 4, as one cycle that reads n bytes makes them.
std::vector<std::string> cycle_accesses(std::size_t n);

// A poll cycle run on a thread of its own, held inside its nth stream
// read (0: the first) until released; released at the latest when it goes.
class HeldCycle {
public:
    HeldCycle(host::GnssReceiver& receiver, int nth_read);
    HeldCycle(const HeldCycle&) = delete;
    HeldCycle& operator=(const HeldCycle&) = delete;
    ~HeldCycle();

    // Whether the cycle reached the read and waits there.
    bool held() const { return held_; }
    // Lets the cycle finish and waits for it.
    void release();

private:
    host::GnssReceiver& receiver_;
    std::thread worker_;
    bool held_ = false;
};
