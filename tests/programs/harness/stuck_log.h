// A system log that takes nothing, as when its daemon hangs: the queue of the
// socket in place of /dev/log filled with lines of the test's own and left
// unread while the program runs, so that every send to it blocks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <filesystem>
#include <optional>

#include "sandbox.h"
#include "unique_fd.h"

namespace harness {

class StuckLog {
public:
    explicit StuckLog(const std::filesystem::path& log);

    // The queue is full.
    explicit operator bool() const { return lines_ > 0; }

    // Once the program is done: the log holds the test's lines and nothing
    // else, so the program's line never got in while it was stuck.
    testing::AssertionResult took_nothing(Sandbox& sandbox) const;

private:
    UniqueFd sender_;
    std::size_t lines_ = 0;
};

// The ways another process sends a SIGALRM: none of them is the program's
// own timer.
struct ForeignSigalrm {
    const char* name;
    int code;  // the si_code it arrives with
};

inline constexpr ForeignSigalrm foreign_sigalrms[] = {{"kill", SI_USER}, {"sigqueue", SI_QUEUE}};

// Once the program waits in the log's send, sends it a SIGALRM with si_code
// code and waits for it to end by that signal; nullopt where /proc does not
// show what a process waits in.
std::optional<testing::AssertionResult> end_by_sigalrm_in_send(Sandbox& sandbox, int code);

}  // namespace harness
