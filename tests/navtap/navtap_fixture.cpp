/*
 * Puts the simulated receiver on a bus, loads the driver against it and drives its poll cycles by
 * moving virtual time on. Bytes fed to the receiver come in with a cycle and are read back through
 * dump_message. A cycle runs on the caller's thread, or on a worker's when a test needs to act in
 * the middle of it.
 */
#include "navtap_fixture.hpp"

#include <cerrno>

extern "C" {
#include <linux/i2c.h>
}

void NavtapTest::SetUp()
{
    bus.emplace(host::add_i2c_adapter(0));
    bus->attach(address, receiver);
}

void NavtapTest::add_client(std::uint32_t functionality)
{
    // Set before the module loads, so that it is in place when the driver probes.
    bus->set_functionality(functionality);
    client = &host::add_i2c_client(*bus, "navtap", address);
    ASSERT_EQ(host::load_module("navtap"), 0);
}

void NavtapTest::bind(std::uint32_t functionality)
{
    add_client(functionality);
    ASSERT_EQ(host::bound_driver(dev()), "navtap");
}

::device& NavtapTest::dev() const
{
    return client->dev;
}

void NavtapTest::cycle(int n)
{
    host::advance_ms(500 * static_cast<std::uint64_t>(n));
}

std::optional<std::string> NavtapTest::read_message()
{
    const host::ReadResult r = host::sysfs_read(dev(), "dump_message");
    if (r.ret == -EAGAIN)
        return std::nullopt;
    EXPECT_GE(r.ret, 0) << "dump_message read failed with " << r.ret;
    return r.data;
}

std::vector<std::string> NavtapTest::read_all()
{
    std::vector<std::string> texts;
    // Never more than the buffer could hold, should reads never fail.
    for (int i = 0; i < 4096; ++i) {
        auto text = read_message();
        if (!text)
            return texts;
        texts.push_back(*text);
    }
    ADD_FAILURE() << "dump_message never failed with EAGAIN";
    return texts;
}

std::vector<std::string> NavtapTest::take_accesses()
{
    auto texts = receiver.access_texts();
    receiver.clear_accesses();
    return texts;
}

std::vector<std::string> cycle_accesses(std::size_t n)
{
    std::vector<std::string> texts{"register fd 2"};
    // For n = 10 the pieces are 4, 4 and 2; for n = 0 only the register read remains.
    for (std::size_t k = 0; k < n; k += 4)
        texts.push_back("plain ff " + std::to_string(std::min<std::size_t>(4, n - k)));
    return texts;
}

HeldCycle::HeldCycle(host::GnssReceiver& receiver, int nth_read) : receiver_(receiver)
{
    // The hold is set before the thread starts, or the cycle could run past that read. If the read
    // is not reached within the guard time, held_ stays false.
    receiver_.hold_plain_read(nth_read);
    worker_ = std::thread([] { host::advance_ms(500); });
    held_ = receiver_.wait_until_held(guard);
}

HeldCycle::~HeldCycle()
{
    release();
}

void HeldCycle::release()
{
    receiver_.release();
    // Not joinable after the first call, so the destructor may follow an explicit release.
    if (worker_.joinable())
        worker_.join();
}
