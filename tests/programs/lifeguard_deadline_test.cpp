// lifeguard's timed restart: which contents and which kinds of
// /tmp/timed-reboot lead to "Timed reboot now" at which uptime.  Each case
// is one cycle with enough free memory, at an uptime set by a time namespace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>

#include <memory>
#include <string>

#include "lifeguard_session.h"
#include "per_identity.h"

namespace {

using harness::Identity;
using harness::LifeguardSession;
using harness::Options;

// How /tmp/timed-reboot is made.  Only a plain file of root's (or of
// lifeguard's own user) that no one else may write is believed: anyone can
// write to /tmp.
enum class Form {
    plain,      // 0644, the sandbox root's
    read_only,  // 0400, the sandbox root's
    absent,
    symlink,         // to a plain file holding the content
    fifo,            // with no writer
    fifo_holding,    // a writer holds it open, the content waiting in it
    group_writable,  // 0664
    world_writable,  // 0646
    foreign_owner,   // 0644, another user's
    program_owner,   // 0644, lifeguard's own user's, lifeguard not root
};

struct Case {
    const char* name;
    Form form;
    const char* content;
    long uptime;
    bool restarts;
};

constexpr long an_hour = 3600;
constexpr long past_an_hour = 2 * an_hour;

const Case cases[] = {
    // Values, read the way atoi reads them: an uptime equal to the limit is not past it.
    {"24_hours_at_86400_s", Form::plain, "24\n", 86400, false},
    {"24_hours_at_86401_s", Form::plain, "24\n", 86401, true},
    {"blanks_12_hours_at_43200_s", Form::plain, "  12 hours", 43200, false},
    {"blanks_12_hours_at_43201_s", Form::plain, "  12 hours", 43201, true},
    {"plus_5_at_18000_s", Form::plain, "+5", 18000, false},
    {"plus_5_at_18001_s", Form::plain, "+5", 18001, true},
    {"letters", Form::plain, "tomorrow\n", 100000, false},
    {"empty", Form::plain, "", 100000, false},
    {"fifteen_blanks_then_5", Form::plain, "               5", 100000, false},
    {"zero", Form::plain, "0\n", 100000, false},
    {"no_file", Form::absent, "", 100000, false},
    // 1,193,047 hours is past 2^32 s: a 32-bit product would wrap to 1,904 s.
    {"1193046_hours_at_4294967000_s", Form::plain, "1193046", 4294967000, true},
    {"1193047_hours_at_4294967000_s", Form::plain, "1193047", 4294967000, false},
    {"beyond_32_bits_counts_as_the_largest", Form::plain, "4294967297", 4294967000, false},
    // Kinds of file.
    {"one_hour", Form::plain, "1\n", past_an_hour, true},
    {"read_only", Form::read_only, "1\n", past_an_hour, true},
    {"lifeguards_own_user", Form::program_owner, "1\n", past_an_hour, true},
    {"symlink", Form::symlink, "1\n", past_an_hour, false},
    {"fifo_without_writer", Form::fifo, "", past_an_hour, false},
    {"fifo_holding_1", Form::fifo_holding, "1\n", past_an_hour, false},
    {"group_writable", Form::group_writable, "1\n", past_an_hour, false},
    {"world_writable", Form::world_writable, "1\n", past_an_hour, false},
    {"foreign_owner", Form::foreign_owner, "1\n", past_an_hour, false},
};

// A user of the machine that is neither root nor the sandbox's.
constexpr uid_t stranger = 4243;
// lifeguard's user when it does not run as root.
constexpr uid_t lifeguard_user = 4244;

class LifeguardDeadline : public harness::PerIdentityCase<Case> {
protected:
    bool needs_time_namespace() const override { return true; }

    void SetUp() override
    {
        PerIdentityCase::SetUp();
        if (IsSkipped())
            return;
        if (c().form == Form::program_owner && identity() != Identity::root)
            GTEST_SKIP() << "an ordinary user's namespace maps one user only";
        if (c().form == Form::foreign_owner && geteuid() != 0)
            GTEST_SKIP() << "only root can give a file to another user";
    }

    Options options() const
    {
        Options o{.identity = identity()};
        if (c().form == Form::program_owner)
            o.program_uid = lifeguard_user;
        return o;
    }

    // Makes /tmp/timed-reboot; the FIFO's writer stays open in `writer`.
    bool prepare(LifeguardSession& session)
    {
        harness::Sandbox& sandbox = session.sandbox();
        const std::filesystem::path file = session.deadline();
        const std::string_view content = c().content;
        switch (c().form) {
            case Form::plain:
                return sandbox.write(file, content, 0644);
            case Form::read_only:
                return sandbox.write(file, content, 0400);
            case Form::absent:
                return true;
            case Form::symlink:
                return sandbox.write(sandbox.tmp() / "deadline", content, 0644) &&
                       symlink("deadline", file.c_str()) == 0 &&
                       sandbox.give(file, sandbox.owner());
            case Form::fifo:
            case Form::fifo_holding:
                if (mkfifo(file.c_str(), 0644) != 0 || !sandbox.give(file, sandbox.owner()))
                    return false;
                if (c().form == Form::fifo)
                    return true;
                writer.reset(open(file.c_str(), O_RDWR | O_CLOEXEC));
                return writer && write(writer.get(), content.data(), content.size()) ==
                                     static_cast<ssize_t>(content.size());
            case Form::group_writable:
                return sandbox.write(file, content, 0664);
            case Form::world_writable:
                return sandbox.write(file, content, 0646);
            case Form::foreign_owner:
                // For an ordinary user's sandbox, the machine's root is a stranger.
                return harness::write_file(file, content, 0644) &&
                       sandbox.give(file, identity() == Identity::root ? stranger : 0);
            case Form::program_owner:
                return harness::write_file(file, content, 0644) &&
                       sandbox.give(file, lifeguard_user);
        }
        return false;
    }

    harness::UniqueFd writer;
};

TEST_P(LifeguardDeadline, RestartsOnlyPastABelievedDeadline)
{
    std::unique_ptr<LifeguardSession> session;
    ASSERT_TRUE(harness::start_at_uptime(session, options(), c().uptime,
                                         [this](LifeguardSession& s) { return prepare(s); }));
    ASSERT_TRUE(session->driver().answer(harness::enough_ram));

    // A quiet cycle ends in its wait.
    if (c().restarts) {
        ASSERT_TRUE(session->restart_to_first_pause());
    } else {
        ASSERT_TRUE(session->driver().expect("sleep", 120));
    }
    EXPECT_EQ(c().restarts ? "Timed reboot now\n" : "",
              harness::read_file(session->sandbox().console()));
    const std::optional<harness::SyslogRecord> logged =
        session->sandbox().next_syslog(std::chrono::milliseconds(0));
    ASSERT_EQ(c().restarts, logged.has_value());
    if (logged) {
        EXPECT_EQ(LOG_EMERG, logged->severity);
        EXPECT_EQ("Timed reboot now", logged->text);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, LifeguardDeadline,
                         testing::Combine(harness::identities(), testing::ValuesIn(cases)),
                         harness::case_name<Case>);

}  // namespace
