/*
 * Turns the probe's messages into calls that a test can compare, and sends the replies that
 * lifeguard waits for. next() takes one message from the sandbox's probe socket, and both forms of
 * expect() build on it. A sysinfo() call is followed by answer() or fail(), a sleep by wake() and
 * then resume(), in that order, since lifeguard stays blocked until the reply comes.
 */
#include "lifeguard_driver.h"

#include <signal.h>

#include <chrono>
#include <sstream>

#include "settings.h"

namespace harness {
namespace {

// How long to wait for "woke" before signalling again: a SIGUSR1 that comes
// just before the sleep begins is spent on the handler alone.
constexpr std::chrono::milliseconds resend_after(50);

}  // namespace

testing::AssertionResult LifeguardDriver::next(Call& call)
{
    std::optional<Message> message = receive(sandbox_.probe(), patience());
    // receive() may return a message without text; here that counts as no call, just like a
    // timeout.
    if (!message || message->text.empty())
        return testing::AssertionFailure()
               << "lifeguard made no further call; the sandbox reported: " << sandbox_.history()
               << "; lifeguard's errors: " << sandbox_.errors();
    call = {};
    call.text = message->text;
    std::istringstream words(message->text);
    words >> call.name;
    // sysinfo is told with its result ahead of the uptime, so "sysinfo 0 500" must skip the 0 to
    // get 500 as value.
    if (call.name == "sysinfo") {
        int result = 0;
        words >> result;
    }
    // A word that is not a number leaves value at 0, as in "system sync".
    words >> call.value;
    return testing::AssertionSuccess();
}

testing::AssertionResult LifeguardDriver::expect(const std::string& name, unsigned long value)
{
    Call call;
    if (auto got = next(call); !got)
        return got;
    if (call.name != name || call.value != value)
        return testing::AssertionFailure() << "lifeguard called " << call.name << " (" << call.value
                                           << ") where " << name << " (" << value << ") was due";
    return testing::AssertionSuccess();
}

testing::AssertionResult LifeguardDriver::expect(const std::string& text)
{
    Call call;
    if (auto got = next(call); !got)
        return got;
    // Comparing the whole text also covers arguments that value does not hold, such as the 15 in
    // "kill -1 15".
    if (call.text != text)
        return testing::AssertionFailure()
               << "lifeguard called " << call.text << " where " << text << " was due";
    return testing::AssertionSuccess();
}

bool LifeguardDriver::answer(unsigned long freeram)
{
    return send_text(sandbox_.probe(), "freeram " + std::to_string(freeram));
}

bool LifeguardDriver::fail(int error)
{
    return send_text(sandbox_.probe(), "fail " + std::to_string(error));
}

testing::AssertionResult LifeguardDriver::wake()
{
    const auto deadline = std::chrono::steady_clock::now() + patience();
    while (std::chrono::steady_clock::now() < deadline) {
        if (!sandbox_.signal_program(SIGUSR1))
            return testing::AssertionFailure() << "lifeguard is gone: " << sandbox_.history();
        // Silence for resend_after leads to another signal, until patience() runs out; a message
        // other than "woke" fails at once.
        if (std::optional<Message> message = receive(sandbox_.probe(), resend_after)) {
            if (message->text.rfind("woke", 0) == 0)
                return testing::AssertionSuccess();
            return testing::AssertionFailure()
                   << "lifeguard said \"" << message->text << "\" where it was to wake";
        }
    }
    return testing::AssertionFailure() << "SIGUSR1 did not end lifeguard's sleep";
}

bool LifeguardDriver::resume()
{
    return send_text(sandbox_.probe(), "go");
}

}  // namespace harness
