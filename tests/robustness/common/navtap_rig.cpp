/*
 * Sets up the simulated bus, receiver and client, then loads the driver and reads its results
 * back. Time moves through cycle(), and load() has to come before record() can find a driver's
 * data.
 */
#include "navtap_rig.hpp"

#include <cerrno>
#include <cstdio>

namespace robustness {

NavtapRig::NavtapRig(std::uint32_t functionality) : bus_(host::add_i2c_adapter(0, functionality))
{
    bus_.attach(address, receiver);
    client_ = &host::add_i2c_client(bus_, "navtap", address);
}

// A failure is only printed, so the caller must check the outcome itself.
void NavtapRig::load()
{
    if (host::load_module("navtap") != 0)
        std::fprintf(stderr, "navtap failed to load\n");
}

const NavtapRecordView* NavtapRig::record() const
{
    std::string problem;
    const NavtapRecordView* r = navtap_record(*client_, problem);
    if (!r)
        std::fprintf(stderr, "navtap record: %s\n", problem.c_str());
    return r;
}

void NavtapRig::cycle(int n)
{
    // One cycle is 500 ms of simulated time, so cycle(3) advances 1500 ms.
    host::advance_ms(500 * static_cast<std::uint64_t>(n));
}

std::optional<std::string> NavtapRig::read_message() const
{
    const host::ReadResult r = host::sysfs_read(dev(), "dump_message");
    // Every negative result becomes nullopt, whichever error it was; an empty message stays an
    // empty string.
    if (r.ret < 0)
        return std::nullopt;
    return r.data;
}

std::vector<std::string> NavtapRig::log() const
{
    // Indexed by the numeric log level, so the order must match host::LogLevel.
    static const char* const levels[] = {"emerg", "alert", "crit", "err",
                                         "warning", "notice", "info", "debug"};
    std::vector<std::string> out;
    for (const auto& rec : host::klog()) {
        if (rec.device == dev_name(&client_->dev))
            out.push_back(std::string(levels[static_cast<int>(rec.level)]) + ": " + rec.text);
    }
    return out;
}

}  // namespace robustness
