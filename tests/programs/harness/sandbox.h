// One program run in a sandbox of its own: new PID and mount namespaces (a
// user namespace for an ordinary user, a time namespace for a set uptime), a
// private /tmp, and the test's files in place of /dev/console, /dev/log,
// /dev/mem, /proc/sys/vm/drop_caches and the low_power_mode attribute.  The
// program runs only after the sandbox's init has checked all of that.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity.h"
#include "messages.h"
#include "plan.h"
#include "syslog_record.h"
#include "unique_fd.h"
#include "work_dir.h"

namespace harness {

// What stands in for /dev/mem.
enum class Mem {
    absent,
    sparse,  // a sparse file large enough for the RTC block
    fifo,    // opens read-write but cannot be mapped
};

struct Options {
    Identity identity = Identity::root;
    std::optional<long> uptime{};  // seconds that the first sysinfo() reports
    Privilege privilege = Privilege::full;
    std::optional<uid_t> program_uid{};  // root sandboxes only
    int victims = 0;                     // processes besides init and the program
    int runs = 1;                        // the program runs this often, one after another
    bool probe = false;                  // sysinfo() and sleep() go through the test
    std::string fault{};                 // a call the probe library fails ("socket=EMFILE")
    Mem mem = Mem::absent;
    // A terminal stands for the console, and the program leads a session of
    // its own, as a daemon does: a terminal that it opens without O_NOCTTY
    // becomes its controlling terminal.
    bool console_terminal = false;
};

class Sandbox {
public:
    explicit Sandbox(Options options);
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();

    // The sandbox's files, by their paths outside.
    std::filesystem::path tmp() const { return dir() / "tmp"; }  // its /tmp
    std::filesystem::path console() const { return dir() / "console"; }
    std::filesystem::path drop_caches() const { return dir() / "drop_caches"; }
    std::filesystem::path low_power_mode() const { return dir() / "low_power_mode"; }
    std::filesystem::path mem() const { return dir() / "mem"; }
    std::filesystem::path log() const { return dir() / "log"; }  // a datagram socket

    // The user that is root inside, as the machine knows it; files the test
    // makes for the sandbox belong to it.
    uid_t owner() const { return sandbox_uid(options_.identity); }
    bool give(const std::filesystem::path& file, uid_t uid) const;
    bool write(const std::filesystem::path& file, std::string_view content,
               mode_t mode = 0644) const;

    testing::AssertionResult start(const std::string& program,
                                   const std::vector<std::string>& arguments = {});
    pid_t program_pid() const { return program_; }
    // sig sent as kill() sends it (SI_USER), or with another si_code, as
    // sigqueue() sends SI_QUEUE.
    bool signal_program(int sig, int code = SI_USER) const;

    // The events of the sandbox ("tstp", "term 0", "reaped victim 0 signaled 9",
    // "init signaled 1", ...), each taken once.
    testing::AssertionResult await(std::string_view event);
    bool saw(std::string_view event);
    // All events so far, those still queued included.
    std::string history();

    int probe() const { return probe_.get(); }
    std::optional<SyslogRecord> next_syslog(std::chrono::milliseconds timeout);
    std::string output() const { return read_file(dir() / "output"); }
    std::string errors() const { return read_file(dir() / "errors"); }
    // What the program wrote to the terminal console so far.
    std::string terminal_output() const;

private:
    const std::filesystem::path& dir() const { return work_.path(); }
    Plan plan(const std::string& program, const std::vector<std::string>& arguments);
    bool take(std::string_view event);
    std::optional<std::string> hopeless(std::string_view event) const;
    void drain();
    bool program_gone() const;
    std::string errors_outside() const;
    void record(Message message);
    void open_terminal();

    Options options_;
    WorkDir work_;
    UniqueFd events_, events_inside_;
    UniqueFd probe_, probe_inside_;
    UniqueFd log_;
    UniqueFd terminal_, terminal_peer_;
    std::string terminal_path_;
    UniqueFd output_, errors_;
    bool mem_ok_ = true;
    pid_t builder_ = -1;
    pid_t program_ = -1;
    UniqueFd program_pidfd_;
    std::vector<Reachable> reach_;
    struct Event {
        Message message;
        bool taken = false;
    };
    std::vector<Event> events_seen_;
};

}  // namespace harness
