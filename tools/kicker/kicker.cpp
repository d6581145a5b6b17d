// kicker: keeps the RTC watchdog of the SoC from running out.  At start and
// then every 15 s it logs the count that was left and sets it back to 30 s.
// The descriptor and the mapping are held for the whole run: nothing else
// ever needs them released, and the kernel does so when the process ends.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr std::uint64_t rtc_base = 0x80056000;  // physical address of the RTC block
constexpr std::size_t rtc_length = 256;
constexpr std::size_t watchdog_offset = 0x50;  // HW_RTC_WATCHDOG, in milliseconds
constexpr std::uint32_t watchdog_count = 30000;
constexpr unsigned period = 15;  // seconds
constexpr time_t log_tick = 1;   // seconds a log send may wait, twice at most

static_assert(static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) >= rtc_base,
              "the RTC block lies above 2 GiB: build with -D_FILE_OFFSET_BITS=64");

struct sigaction alarm_before;

// The timer's own SIGALRM (the kernel's) only interrupts the send; one that
// someone sends has the effect it had before.
void on_alarm(int sig, siginfo_t* info, void*)
{
    if (info->si_code == SI_KERNEL)
        return;
    sigaction(sig, &alarm_before, nullptr);
    (void)raise(sig);
}

// glibc's syslog() sends on a blocking socket and waits for as long as the
// log's queue is full, while the watchdog runs out.  While a LogDeadline
// lives, an interval timer interrupts that send and the one retry glibc
// makes after it (the handler has no SA_RESTART), and glibc drops the line.
class LogDeadline {
public:
    LogDeadline()
    {
        struct sigaction action {};
        action.sa_sigaction = on_alarm;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGALRM, &action, &alarm_before);
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        sigprocmask(SIG_UNBLOCK, &alarm, &mask_before_);
        const itimerval tick{{log_tick, 0}, {log_tick, 0}};
        setitimer(ITIMER_REAL, &tick, nullptr);
    }
    LogDeadline(const LogDeadline&) = delete;
    LogDeadline& operator=(const LogDeadline&) = delete;
    // A tick that came meanwhile is delivered as setitimer returns, to our
    // handler still; none can follow.
    ~LogDeadline()
    {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
        sigaction(SIGALRM, &alarm_before, nullptr);
    }

private:
    sigset_t mask_before_;
};

}  // namespace

int main()
{
    const int mem = open("/dev/mem", O_RDWR);
    if (mem < 0) {
        printf("Unable to open mem: %s\n", strerror(errno));
        return -1;
    }

    void* block = mmap(nullptr, rtc_length, PROT_READ | PROT_WRITE, MAP_SHARED, mem,
                       static_cast<off_t>(rtc_base));
    if (block == MAP_FAILED) {
        puts("mmap failed.");
        return -1;
    }

    // One 32-bit load and one 32-bit store per pass, nothing cached between.
    auto* count =
        reinterpret_cast<volatile std::uint32_t*>(static_cast<char*>(block) + watchdog_offset);
    for (;;) {
        const std::uint32_t remaining = *count;
        {
            const LogDeadline deadline;
            syslog(LOG_INFO, "Tickling watchdog. Time remaining was %u\n", remaining);
        }
        *count = watchdog_count;
        sleep(period);
    }
}
