// lifeguard's console: the message and a newline, and no controlling
// terminal taken, even when lifeguard leads a session and the console is a
// terminal.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lifeguard_session.h"
#include "per_identity.h"
#include "work_dir.h"

namespace {

using harness::Identity;
using harness::LifeguardSession;
using harness::Options;

// The tty_nr field of /proc/PID/stat: 0 without a controlling terminal.
long controlling_terminal(pid_t pid)
{
    const std::string stat = harness::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, terminal = -1;
    fields >> state >> parent >> group >> session >> terminal;
    return terminal;
}

class LifeguardConsole : public harness::PerIdentity {
protected:
    bool needs_time_namespace() const override { return true; }
};

TEST_P(LifeguardConsole, TakesNoControllingTerminal)
{
    LifeguardSession session(
        Options{.identity = identity(), .uptime = 2 * 3600, .console_terminal = true});
    ASSERT_TRUE(session.sandbox().write(session.deadline(), "1\n"));
    ASSERT_TRUE(session.start());
    harness::Call call;
    ASSERT_TRUE(session.driver().next(call));
    ASSERT_EQ("sysinfo", call.name);
    ASSERT_TRUE(session.driver().answer(harness::enough_ram));
    ASSERT_TRUE(session.restart_to_first_pause());

    EXPECT_EQ("Timed reboot now\n", session.sandbox().terminal_output());
    EXPECT_EQ(0, controlling_terminal(session.sandbox().program_pid()));
}

INSTANTIATE_TEST_SUITE_P(Programs, LifeguardConsole, harness::identities(), harness::identity_name);

}  // namespace
