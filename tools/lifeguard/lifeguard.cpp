// lifeguard: restarts the device once it has been up longer than the hours
// written in /tmp/timed-reboot, or when free memory stays below 1 MiB although
// the page cache was dropped after the first low reading.  It checks at start
// and then every 120 s; SIGUSR1 cuts the wait short.

#include <fcntl.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr const char* reboot_time_path = "/tmp/timed-reboot";
constexpr const char* console_path = "/dev/console";
constexpr const char* drop_caches_command = "echo 1 > /proc/sys/vm/drop_caches";
constexpr const char* low_power_command = "echo on > /sys/bus/i2c/devices/0-0027/low_power_mode";
constexpr unsigned cycle_wait = 120;  // seconds
constexpr std::size_t reboot_time_bytes = 15;
constexpr std::uint64_t seconds_per_hour = 3600;
constexpr unsigned long free_ram_threshold = 0x100000;
constexpr time_t log_tick = 1;  // seconds a log send may wait, twice at most

std::int32_t reboot_hours;
int low_ram_flag;

// Owns one descriptor and closes it when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_;
};

// The outcome of these calls changes nothing: a failed write to the console,
// a failed shell command or a disposition that could not be set is not
// reported anywhere.
template <typename Result>
void ignore_result(Result) {}

// The commands are fixed strings, and they need the shell: they redirect.
void run(const char* command)
{
    ignore_result(system(command));  // NOLINT(cert-env33-c)
}

// /tmp is writable by everyone.  A deadline counts only when it is a plain
// file that nobody but root or this program's own user can have written:
// anything else (a link, a FIFO, a device, a file others may change) could
// restart the device at will or switch off the low-memory rule.
bool trustworthy(int fd)
{
    struct stat st;

    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Read the way atoi reads, but a number beyond the 32-bit range gives the
// nearest limit on every ABI (atoi leaves that to the width of long).
std::int32_t hours_from(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);

    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

void sighandler(int) {}

struct sigaction alarm_before;

// The timer's own SIGALRM (the kernel's) only interrupts the send; one that
// someone sends has the effect it had before.
void on_alarm(int sig, siginfo_t* info, void*)
{
    if (info->si_code == SI_KERNEL)
        return;
    sigaction(sig, &alarm_before, nullptr);
    ignore_result(raise(sig));
}

// glibc's syslog() sends on a blocking socket and waits for as long as the
// log's queue is full; a hung log daemon must not hold back a restart.
// While a LogDeadline lives, an interval timer interrupts that send and the
// one retry glibc makes after it (the handler has no SA_RESTART), and glibc
// drops the line.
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

void read_reboot_time()
{
    const Descriptor file(open(reboot_time_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));

    reboot_hours = 0;
    if (!file || !trustworthy(file.get()))
        return;

    char buffer[reboot_time_bytes + 1] = {};
    if (read(file.get(), buffer, reboot_time_bytes) > 0)
        reboot_hours = hours_from(buffer);
}

void fatal_message(const char* message)
{
    {
        const Descriptor console(open(console_path, O_WRONLY | O_NOCTTY));

        if (console) {
            ignore_result(write(console.get(), message, std::strlen(message)));
            ignore_result(write(console.get(), "\n", 1));
        }
    }
    const LogDeadline deadline;
    syslog(LOG_EMERG, "%s", message);
}

// Returns only when the reboot call fails.  From here on SIGTERM and SIGHUP
// stay ignored, so that the signals to every process do not end us too.
void reboot_handler()
{
    ignore_result(signal(SIGTERM, SIG_IGN));
    ignore_result(signal(SIGHUP, SIG_IGN));
    setpgrp();
    sync();
    kill(1, SIGTSTP);
    kill(-1, SIGTERM);
    sleep(1);
    sync();
    kill(-1, SIGKILL);
    sleep(1);
    sync();
    run(low_power_command);
    run("sync");
    sleep(10);
    reboot(RB_AUTOBOOT);
}

void check_for_reboot(long uptime)
{
    if (reboot_hours == 0)
        return;

    // In 64 bits: hours past 1,193,046 give a limit beyond any 32-bit uptime.
    const std::uint64_t limit = static_cast<std::uint64_t>(reboot_hours) * seconds_per_hour;
    if (static_cast<unsigned long>(uptime) <= limit)
        return;

    fatal_message("Timed reboot now");
    reboot_handler();
}

void check_free_ram(unsigned long freeram)
{
    if (freeram >= free_ram_threshold) {
        low_ram_flag = 0;
        return;
    }
    if (low_ram_flag) {
        fatal_message("Free RAM too low, reboot now");
        reboot_handler();
        return;
    }
    run(drop_caches_command);
    low_ram_flag = 1;
}

}  // namespace

int main()
{
    ignore_result(signal(SIGUSR1, sighandler));

    for (;;) {
        read_reboot_time();
        if (reboot_hours >= 0) {
            struct sysinfo info;

            // Without figures of its own the cycle has nothing to check.
            if (sysinfo(&info) != 0) {
                reboot_handler();
            } else {
                check_for_reboot(info.uptime);
                check_free_ram(info.freeram);
            }
        }
        sleep(cycle_wait);
    }
}
