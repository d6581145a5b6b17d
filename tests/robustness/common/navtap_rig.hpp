// The GNSS driver bound to a simulated receiver on a fresh adapter, for
// the fault and race suites: its files, its record and its bus log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/gnss_receiver.hpp"
#include "host/kernel.hpp"
#include "navtap_record.hpp"

namespace robustness {

class NavtapRig {
public:
    static constexpr unsigned address = 0x42;

    // Adds the adapter, the receiver and the client; the module is loaded
    // by load(), which binds the client when the adapter allows.
    explicit NavtapRig(std::uint32_t functionality = host::i2c_full_functionality);

    void load();
    ::device& dev() const { return client_->dev; }
    ::i2c_client& client() const { return *client_; }
    host::I2cBus& bus() { return bus_; }
    // The record of the bound client, or nullptr with the reason logged.
    const NavtapRecordView* record() const;

    // One poll cycle, or n.
    static void cycle(int n = 1);
    // dump_message from a fresh open: its text, or nothing for EAGAIN.
    std::optional<std::string> read_message() const;
    // The driver's log lines on the client, as "err: <text>".
    std::vector<std::string> log() const;

    host::GnssReceiver receiver;

private:
    host::I2cBus bus_;
    ::i2c_client* client_;
};

}  // namespace robustness
