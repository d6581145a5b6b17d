// lifeguard fed a hostile /tmp/timed-reboot: every kind of file that is
// not a plain trusted one planted in turn while it runs, huge files, and
// binary garbage. A file it must not believe never restarts the system and
// never stops the cycles; a believed one counts by its first 15 bytes, read
// the way atoi reads them. Each case runs in the program suite's sandbox,
// at an uptime of 3 h 30 min set by a time namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lifeguard_session.h"
#include "per_identity.h"
#include "unique_fd.h"

namespace {

using harness::Cycle;
using harness::LifeguardSession;
using harness::Options;
using harness::Outcome;
using harness::Reading;
using harness::Sandbox;
using harness::UniqueFd;
namespace fs = std::filesystem;

constexpr long uptime = 3 * 3600 + 1800;
constexpr uid_t stranger = 4243;
const Reading enough{harness::enough_ram};

// What a cycle does with a believed file of this content: the hours as
// atoi takes them from the first 15 bytes, clamped to 32 bits.
Outcome believed(std::string_view content)
{
    const std::string_view head = content.substr(0, 15);
    std::size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || (head[i] >= '\t' && head[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < head.size() && (head[i] == '+' || head[i] == '-'))
        negative = head[i++] == '-';
    long long value = 0;
    for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (head[i] - '0'), 1LL << 40);
    if (negative)
        value = -value;
    value = std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
    if (value < 0)
        return Outcome::skipped;
    if (value > 0 && uptime > value * 3600)
        return Outcome::timed_restart;
    return Outcome::nothing;
}

// A file at the deadline's path, made by the test between two cycles.
using Plant = std::function<bool(LifeguardSession&, const fs::path&)>;

struct Planted {
    std::string name;
    Plant plant;
    Outcome outcome;
};

bool plain(LifeguardSession& s, const fs::path& file, std::string_view content, mode_t mode = 0644)
{
    std::error_code ignored;
    fs::remove_all(file, ignored);
    return s.sandbox().write(file, content, mode);
}

// Every kind of file but a plain trusted one, each holding (or pointing
// at) "1": believed, it would restart the system at once.
std::vector<Planted> untrusted_kinds(std::vector<UniqueFd>& held)
{
    auto replace = [](const fs::path& file) {
        std::error_code ignored;
        fs::remove_all(file, ignored);
    };
    std::vector<Planted> kinds;
    kinds.push_back({"symlink_to_a_plain_file",
                     [=](LifeguardSession& s, const fs::path& f) {
                         replace(f);
                         return s.sandbox().write(s.sandbox().tmp() / "one", "1\n", 0644) &&
                                symlink("one", f.c_str()) == 0;
                     },
                     Outcome::nothing});
    kinds.push_back({"symlink_to_itself",
                     [=](LifeguardSession&, const fs::path& f) {
                         replace(f);
                         return symlink("timed-reboot", f.c_str()) == 0;
                     },
                     Outcome::nothing});
    kinds.push_back({"dangling_symlink",
                     [=](LifeguardSession&, const fs::path& f) {
                         replace(f);
                         return symlink("nowhere", f.c_str()) == 0;
                     },
                     Outcome::nothing});
    kinds.push_back({"fifo_without_writer",
                     [=](LifeguardSession&, const fs::path& f) {
                         replace(f);
                         return mkfifo(f.c_str(), 0644) == 0;
                     },
                     Outcome::nothing});
    kinds.push_back({"fifo_whose_writer_never_writes",
                     [=, &held](LifeguardSession&, const fs::path& f) {
                         replace(f);
                         if (mkfifo(f.c_str(), 0644) != 0)
                             return false;
                         held.emplace_back(open(f.c_str(), O_RDWR | O_CLOEXEC));
                         return static_cast<bool>(held.back());
                     },
                     Outcome::nothing});
    kinds.push_back({"directory",
                     [=](LifeguardSession& s, const fs::path& f) {
                         replace(f);
                         return mkdir(f.c_str(), 0755) == 0 &&
                                s.sandbox().write(f / "1", "1\n", 0644);
                     },
                     Outcome::nothing});
    kinds.push_back({"socket",
                     [=, &held](LifeguardSession&, const fs::path& f) {
                         replace(f);
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         if (f.string().size() >= sizeof(address.sun_path))
                             return false;
                         f.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
                         held.emplace_back(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
                         return held.back() &&
                                bind(held.back().get(), reinterpret_cast<sockaddr*>(&address),
                                     sizeof(address)) == 0;
                     },
                     Outcome::nothing});
    kinds.push_back({"character_device",
                     [=](LifeguardSession&, const fs::path& f) {
                         replace(f);
                         return mknod(f.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;  // null
                     },
                     Outcome::nothing});
    kinds.push_back({"world_writable", [](LifeguardSession& s, const fs::path& f) { return plain(s, f, "1\n", 0666); },
                     Outcome::nothing});
    kinds.push_back({"group_writable", [](LifeguardSession& s, const fs::path& f) { return plain(s, f, "1\n", 0620); },
                     Outcome::nothing});
    kinds.push_back({"foreign_owner",
                     [](LifeguardSession& s, const fs::path& f) {
                         return plain(s, f, "1\n") && s.sandbox().give(f, stranger);
                     },
                     Outcome::nothing});
    return kinds;
}

// A sparse file of the given size whose first bytes are head.
Plant sparse(std::string head, off_t size)
{
    return [=](LifeguardSession& s, const fs::path& f) {
        if (!plain(s, f, head))
            return false;
        const UniqueFd fd(open(f.c_str(), O_WRONLY | O_CLOEXEC));
        return fd && ftruncate(fd.get(), size) == 0;
    };
}

std::vector<Planted> huge_files()
{
    constexpr off_t eight_gib = off_t{8} << 30;
    return {
        {"sparse_8_GiB_of_NULs", sparse("", eight_gib), Outcome::nothing},
        {"64_MiB_of_digits",
         [](LifeguardSession& s, const fs::path& f) { return plain(s, f, std::string(64 << 20, '1')); },
         believed(std::string(15, '1'))},
        {"1_MiB_of_blanks_then_1",
         [](LifeguardSession& s, const fs::path& f) { return plain(s, f, std::string(1 << 20, ' ') + "1"); },
         Outcome::nothing},
        {"sparse_8_GiB_after_1", sparse("1\n", eight_gib), Outcome::timed_restart},
    };
}

// Binary garbage from a fixed seed: half of it pure noise, half noise
// behind the start of a number, so that every way atoi ends is met.
std::vector<std::string> garbage(int count)
{
    std::mt19937 random(20241221);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string text;
        if (i % 2) {
            const char blanks[] = " \t\n\v\f\r";
            for (int b = random() % 4; b > 0; --b)
                text += blanks[random() % 6];
            const char* signs[] = {"", "", "+", "-"};
            text += signs[random() % 4];
            for (int d = random() % 3; d > 0; --d)
                text += static_cast<char>('0' + random() % 10);
        }
        for (int b = random() % 40; b > 0; --b)
            text += static_cast<char>(random() % 256);
        out.push_back(text);
    }
    return out;
}

class LifeguardHostile : public testing::Test {
protected:
    void SetUp() override { harness::skip_unless_possible(harness::Identity::root, true); }

    // Runs lifeguard through the planted files one cycle each, after a
    // first cycle with a plain "0"; only the last may restart.
    void run(const std::vector<Planted>& files)
    {
        LifeguardSession session(Options{.uptime = uptime});
        ASSERT_TRUE(plain(session, session.deadline(), "0\n"));
        ASSERT_TRUE(session.start());
        Cycle first;
        ASSERT_TRUE(session.cycle(enough, first));
        ASSERT_EQ(Cycle{Outcome::nothing}, first);
        for (const auto& planted : files) {
            SCOPED_TRACE(planted.name);
            ASSERT_FALSE(session.ended()) << "the system restarted before this cycle";
            bool made = false;
            ASSERT_TRUE(session.next_cycle([&] { made = planted.plant(session, session.deadline()); }));
            ASSERT_TRUE(made) << "could not plant the file";
            Cycle cycle;
            ASSERT_TRUE(session.cycle(enough, cycle));
            // The session checks the console against what the cycle did.
            EXPECT_EQ(Cycle{planted.outcome}, cycle);
        }
    }

    std::vector<UniqueFd> held;
};

TEST_F(LifeguardHostile, UntrustedFilesOfEveryKindNeitherRestartNorStopTheCycles)
{
    std::vector<Planted> files = untrusted_kinds(held);
    // The cycles still run: the first plain file believed restarts.
    files.push_back({"then_a_plain_file", [](LifeguardSession& s, const fs::path& f) { return plain(s, f, "1\n"); },
                     Outcome::timed_restart});
    run(files);
}

TEST_F(LifeguardHostile, HugeFilesCountByTheirFirstFifteenBytes)
{
    run(huge_files());
}

TEST_F(LifeguardHostile, BinaryGarbageCountsAsAtoiReadsIt)
{
    std::vector<Planted> quiet;
    std::vector<Planted> restarting;
    int i = 0;
    for (const auto& text : garbage(48)) {
        Planted p{"garbage_" + std::to_string(i++),
                  [text](LifeguardSession& s, const fs::path& f) { return plain(s, f, text); },
                  believed(text)};
        (p.outcome == Outcome::timed_restart ? restarting : quiet).push_back(p);
    }
    run(quiet);
    // Each restart ends its session.
    for (const auto& p : restarting)
        run({p});
    RecordProperty("restarting", static_cast<int>(restarting.size()));
}

}  // namespace
