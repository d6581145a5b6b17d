// Fuzzes the GNSS driver's stream: the receiver puts out any bytes, in any
// amounts, poll cycles run, bus reads fail on the way, dump_message is read
// whole or in parts, the client is rebound. After every step the buffer
// must hold only the newest bytes of complete cycles, in order, nothing
// already handed out, within 0..4095 bytes; every read must return the
// sentence the rule picks ("$" up to the "\r", no "\r" in it) or EAGAIN;
// each cycle signals dump_message exactly when a sentence is held.
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "host/gnss_receiver.hpp"
#include "host/kernel.hpp"
#include "stream_ledger.hpp"
#include "verdict.hpp"

namespace {

using namespace robustness;

constexpr unsigned address = 0x42;
constexpr int max_steps = 64;

class Rig {
public:
    Rig() : bus_(host::add_i2c_adapter(0)), ledger_(address)
    {
        bus_.attach(address, receiver);
        client_ = &host::add_i2c_client(bus_, "navtap", address);
        if (host::load_module("navtap") != 0 || host::bound_driver(dev()) != "navtap")
            fail_if({"navtap did not bind"}, "probe");
        take_transfers();
    }

    ::device& dev() { return client_->dev; }

    const NavtapRecordView& record()
    {
        std::string problem;
        const NavtapRecordView* r = navtap_record(*client_, problem);
        if (!r)
            fail_if({problem}, "record");
        return *r;
    }

    void take_transfers()
    {
        ledger_.absorb(bus_.transactions());
        bus_.clear_transactions();
    }

    void check() { fail_if(ledger_.check_buffer(record()), "buffer"); }

    // One poll cycle; dump_message is signalled if, and only if, the cycle
    // ends with a complete sentence held.
    void cycle()
    {
        host::SysfsFile watcher(dev(), "dump_message", O_RDONLY);
        host::advance_ms(500);
        take_transfers();
        check();
        const std::string held = held_bytes(record());
        const std::size_t dollar = held.find('$');
        const std::size_t cr = dollar == std::string::npos ? dollar : held.find('\r', dollar);
        const bool complete = cr != std::string::npos && held.find('\n', cr) != std::string::npos;
        const bool signalled = watcher.poll(0) & POLLPRI;
        if (signalled != complete)
            fail_if({complete ? "a cycle holding a sentence did not signal dump_message"
                              : "a cycle holding no sentence signalled dump_message"},
                    "cycle");
    }

    // A read from a fresh open, in one call or in pieces of the given size.
    void read(std::size_t piece)
    {
        const std::string before = held_bytes(record());
        host::SysfsFile file(dev(), "dump_message", O_RDONLY);
        host::ReadResult first = file.read(piece ? piece : 4096);
        std::string data = first.data;
        if (first.ret >= 0) {
            for (;;) {
                const host::ReadResult more = file.read(piece ? piece : 4096);
                if (more.ret <= 0)
                    break;
                data += more.data;
            }
            first.ret = static_cast<long>(data.size());
        }
        take_transfers();
        fail_if(ledger_.check_read(before, first.ret, data, record()), "read");
        check();
    }

    void rebind()
    {
        if (host::unbind_device(dev()) != 0)
            fail_if({"unbind failed"}, "rebind");
        if (host::pending_work() != 0)
            fail_if({"a poll cycle is still queued after remove"}, "rebind");
        take_transfers();
        ledger_.restart();
        if (host::bind_device(dev(), "navtap") != 0)
            fail_if({"bind failed"}, "rebind");
        take_transfers();
        if (record().data_len != 0)
            fail_if({"a new binding does not start empty"}, "rebind");
    }

    host::GnssReceiver receiver;

private:
    host::I2cBus bus_;
    ::i2c_client* client_;
    StreamLedger ledger_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    host::Kernel kernel;
    {
        Rig rig;
        for (int step = 0; step < max_steps && !in.empty(); ++step) {
            const std::uint8_t op = in.byte();
            switch (op % 8) {
            case 0:
                rig.receiver.feed(in.bytes(in.byte()));
                break;
            case 1:  // a large burst, to fill the buffer
                rig.receiver.feed(in.bytes(in.word() % 8192));
                break;
            case 2:
            case 3:
                rig.cycle();
                break;
            case 4:
                rig.read(0);
                break;
            case 5:
                rig.read(1 + in.byte() % 16);
                break;
            case 6: {
                // The count read fails, or the nth stream read of what follows.
                const std::uint8_t which = in.byte();
                if (which & 0x80)
                    rig.receiver.fail_register_reads(0xfd, 1, -EIO);
                else
                    rig.receiver.fail_plain_read(which % 8, which & 0x40 ? 0 : -EREMOTEIO);
                break;
            }
            default:
                rig.rebind();
                break;
            }
        }
        rig.read(0);
        host::unload_module("navtap");
        if (host::pending_work() != 0)
            fail_if({"a poll cycle is still queued after unloading"}, "unload");
    }
    fail_if(kernel.shutdown(), "shutdown");
    return 0;
}
