// The sandbox from the inside.  A child of the test (the builder) makes new
// mount and PID namespaces (and a user namespace for an ordinary user, a time
// namespace when an uptime is asked for) and forks the namespace's init.
// Init checks that it is process 1 of a fresh PID namespace, puts the test's
// files in place of the device files and of /tmp, checks each of them, and
// then starts the victims (processes that report SIGTERM and wait for
// SIGKILL) and the program.  Every step is reported on one socket; a step
// that fails ends the sandbox before any program runs.
//
// What the program executes or loads is bound below the sandbox's folder
// first, by root where the test is root, so that the sandbox's users reach
// it wherever the checkout is.  Init reports "running N" once run N's exec
// has succeeded.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <linux/capability.h>
#include <linux/close_range.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plan.h"
#include "unique_fd.h"

namespace harness {
namespace {

namespace fs = std::filesystem;

constexpr long long nanoseconds = 1'000'000'000;

int events_fd = -1;
// In a program's process before its exec: the pipe that tells init whether
// the exec happened (it closes with the exec) or not (a byte first).
int exec_status_fd = -1;

void report(const std::string& text)
{
    send(events_fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::string failed(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The program's first report carries a pidfd of it, by which the test can
// signal it without ever reaching a process that reused its number.
void report_with_pidfd(const std::string& text)
{
    const UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0)));
    iovec part{const_cast<char*>(text.data()), text.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (pidfd) {
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        const int fd = pidfd.get();
        std::memcpy(CMSG_DATA(c), &fd, sizeof(fd));
    }
    sendmsg(events_fd, &header, MSG_NOSIGNAL);
}

[[noreturn]] void refuse(const std::string& why)
{
    report("refused " + why);
    if (exec_status_fd >= 0)
        write(exec_status_fd, "!", 1);
    _exit(1);
}

// Prepared before a victim is forked: its SIGTERM handler only sends it.
char victim_report[32];
std::size_t victim_report_length;

void report_term(int)
{
    send(events_fd, victim_report, victim_report_length, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// A handler, so that init (which drops signals it leaves at their defaults)
// keeps SIGTSTP for sigwaitinfo.
void keep_signal(int) {}

// The builder ends the sandbox on the test's SIGTERM.  Init is its child and
// not yet reaped, so its number cannot belong to anyone else.
volatile sig_atomic_t init_pid = 0;

void end_sandbox(int)
{
    if (init_pid > 0)
        kill(init_pid, SIGKILL);
    else
        _exit(1);
}

bool write_proc(const char* path, const std::string& text)
{
    const UniqueFd fd(open(path, O_WRONLY | O_CLOEXEC));
    return fd && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void enter_user_namespace()
{
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER) != 0)
        refuse(failed("unshare(CLONE_NEWUSER)"));
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", "0 " + uid + " 1") ||
        !write_proc("/proc/self/gid_map", "0 " + gid + " 1"))
        refuse(failed("writing the user namespace's maps"));
}

// sysinfo() rounds the boot time up to whole seconds: set one millisecond
// into the second before, it reports `seconds` for almost a second.
void set_uptime(long seconds)
{
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long want = (seconds - 1) * nanoseconds + nanoseconds / 1000;
    const long long offset = want - (now.tv_sec * nanoseconds + now.tv_nsec);
    long long whole = offset / nanoseconds;
    long long part = offset % nanoseconds;
    if (part < 0) {
        part += nanoseconds;
        --whole;
    }
    if (!write_proc("/proc/self/timens_offsets",
                    "boottime " + std::to_string(whole) + " " + std::to_string(part)))
        refuse(failed("setting the uptime"));
}

// The test's files, opened once the mount namespace exists: binding a
// mount of another namespace is refused.
struct Sources {
    std::vector<int> dev;
    std::vector<int> files;
    int tmp = -1;
    std::vector<int> keep;
};

int open_source(const std::string& path)
{
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        refuse(failed("opening " + path));
    return fd;
}

Sources open_sources(const Plan& plan)
{
    Sources sources;
    for (const Placement& p : plan.dev)
        sources.dev.push_back(open_source(p.source));
    for (const Placement& p : plan.files)
        sources.files.push_back(open_source(p.source));
    sources.tmp = open_source(plan.tmp);
    for (const std::string& folder : plan.keep)
        sources.keep.push_back(open_source(folder));
    return sources;
}

void bind(int source, const fs::path& target, unsigned long flags = 0)
{
    const std::string from = "/proc/self/fd/" + std::to_string(source);
    if (mount(from.c_str(), target.c_str(), nullptr, MS_BIND | flags, nullptr) != 0)
        refuse(failed("binding over " + target.string()));
}

void make_mounts_private()
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        refuse(failed("making every mount private"));
}

// In the mount namespace that the builder has just made (the test has
// made the mount points).
void bind_reachable(const Plan& plan)
{
    for (const Reachable& r : plan.reach)
        if (mount(r.source.c_str(), r.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            refuse(failed("binding " + r.source + " over " + r.target));
}

void create_mount_point(const fs::path& target, bool folder)
{
    std::error_code error;
    fs::create_directories(folder ? target : target.parent_path(), error);
    const UniqueFd file(folder ? -1 : open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (error || (!folder && !file))
        refuse("cannot make the mount point " + target.string());
}

void mount_tmpfs(const fs::path& folder)
{
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0)
        refuse(failed("mounting a tmpfs on " + folder.string()));
}

// A file that this machine lacks is given a place in a tmpfs over the
// nearest folder above it that exists, so nothing is created on the machine.
void place_over(int source, const fs::path& target)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target, error))) {
        fs::path above = target.parent_path();
        while (!fs::exists(above, error))
            above = above.parent_path();
        if (above == "/")
            refuse("no folder to cover for " + target.string());
        mount_tmpfs(above);
        create_mount_point(target, false);
    }
    bind(source, target);
}

bool same_file(const fs::path& target, int source)
{
    struct stat inside, outside;
    return stat(target.c_str(), &inside) == 0 && fstat(source, &outside) == 0 &&
           inside.st_dev == outside.st_dev && inside.st_ino == outside.st_ino;
}

void prepare_files(const Plan& plan, const Sources& sources)
{
    // A /proc of this PID namespace, where one can be mounted; the
    // machine's works as well for what the programs use.
    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);

    mount_tmpfs("/dev");
    for (std::size_t i = 0; i < plan.dev.size(); ++i) {
        create_mount_point(plan.dev[i].target, false);
        bind(sources.dev[i], plan.dev[i].target);
    }
    for (std::size_t i = 0; i < plan.files.size(); ++i)
        place_over(sources.files[i], plan.files[i].target);
    bind(sources.tmp, "/tmp");
    for (std::size_t i = 0; i < plan.keep.size(); ++i) {
        create_mount_point(plan.keep[i], true);
        bind(sources.keep[i], plan.keep[i], MS_REC);
    }

    for (std::size_t i = 0; i < plan.dev.size(); ++i)
        if (!same_file(plan.dev[i].target, sources.dev[i]))
            refuse(plan.dev[i].target + " is not the test's file");
    for (std::size_t i = 0; i < plan.files.size(); ++i)
        if (!same_file(plan.files[i].target, sources.files[i]))
            refuse(plan.files[i].target + " is not the test's file");
    if (!same_file("/tmp", sources.tmp))
        refuse("/tmp is not the test's folder");
    const bool mem_planned = std::any_of(plan.dev.begin(), plan.dev.end(),
                                         [](const Placement& p) { return p.target == "/dev/mem"; });
    struct stat st;
    if (!mem_planned && lstat("/dev/mem", &st) == 0)
        refuse("/dev/mem is reachable");
}

void drop_privileges(const Plan& plan)
{
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (plan.privilege == Privilege::no_reboot && prctl(PR_CAPBSET_DROP, CAP_SYS_BOOT) != 0)
        refuse(failed("dropping CAP_SYS_BOOT"));
    if (plan.privilege == Privilege::none) {
        for (int cap = 0; prctl(PR_CAPBSET_DROP, cap) == 0; ++cap) {
        }
        if (errno != EINVAL)
            refuse(failed("dropping the capabilities"));
    }
    if (plan.program_uid) {
        const uid_t uid = *plan.program_uid;
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            refuse(failed("changing to user " + std::to_string(uid)));
    }
}

// Standard input from /dev/null, output and errors to the test's files, the
// probe channel (if any) as descriptor 3, and nothing else across exec.
void arrange_descriptors(const Plan& plan)
{
    const int wanted[] = {open("/dev/null", O_RDONLY | O_CLOEXEC), plan.output, plan.errors,
                          plan.probe};
    int moved[4];
    for (int i = 0; i < 4; ++i)
        moved[i] = wanted[i] < 0 ? -1 : fcntl(wanted[i], F_DUPFD_CLOEXEC, 100);
    for (int i = 0; i < 4; ++i) {
        if (moved[i] < 0)
            close(i);
        else if (dup2(moved[i], i) != i)
            refuse(failed("arranging descriptors"));
    }
    close_range(plan.probe < 0 ? 3 : 4, ~0U, CLOSE_RANGE_CLOEXEC);
}

[[noreturn]] void run_program(const Plan& plan, int run)
{
    if (!in_fresh_pid_namespace(plan.outer))
        refuse("the program would run outside a fresh PID namespace");

    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.session_leader && setsid() < 0)
        refuse(failed("setsid"));
    drop_privileges(plan);
    // As the program's user, so that what it cannot reach is named here
    // rather than left to the exec or, for a preloaded library, ignored
    // by the dynamic loader.
    for (const Reachable& r : plan.reach) {
        if (access(r.target.c_str(), r.access) == 0)
            continue;
        const std::string why = std::strerror(errno);
        refuse(std::string("the program's user may not ") +
               ((r.access & X_OK) != 0 ? "execute " : "read ") + r.source + ": " + why);
    }
    arrange_descriptors(plan);

    std::vector<char*> argv, envp;
    for (const std::string& word : plan.argv)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    for (const std::string& setting : plan.env)
        envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);

    report_with_pidfd("exec " + std::to_string(run));
    execve(argv[0], argv.data(), envp.data());
    const std::string why = std::strerror(errno);
    const auto bound = std::find_if(plan.reach.begin(), plan.reach.end(),
                                    [&](const Reachable& r) { return r.target == plan.argv[0]; });
    report("execfail " + std::to_string(run) + " " +
           (bound != plan.reach.end() ? bound->source : plan.argv[0]) + ": " + why);
    write(exec_status_fd, "!", 1);
    _exit(127);
}

// Returns once the program's exec has succeeded ("running N") or failed
// (the program reported why).
pid_t start_program(const Plan& plan, int run)
{
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        refuse(failed("pipe2"));
    const pid_t pid = fork();
    if (pid == 0) {
        // Above the descriptors that arrange_descriptors() sets.
        exec_status_fd = fcntl(status[1], F_DUPFD_CLOEXEC, 200);
        close(status[0]);
        close(status[1]);
        run_program(plan, run);
    }
    close(status[1]);
    char failure;
    ssize_t got;
    while ((got = read(status[0], &failure, 1)) < 0 && errno == EINTR) {
    }
    close(status[0]);
    if (pid > 0 && got == 0)
        report("running " + std::to_string(run));
    // The last run's end is the probe channel's end: the test sees that
    // at once instead of waiting for calls that cannot come.
    if (run == plan.runs - 1 && plan.probe >= 0)
        close(plan.probe);
    return pid;
}

std::string how_it_ended(int status)
{
    return WIFSIGNALED(status) ? "signaled " + std::to_string(WTERMSIG(status))
                               : "exited " + std::to_string(WEXITSTATUS(status));
}

[[noreturn]] void run_init(const Plan& plan, const Sources& sources)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!in_fresh_pid_namespace(plan.outer))
        refuse("init is not process 1 of a fresh PID namespace");
    prepare_files(plan, sources);
    report("ready");

    struct sigaction action {};
    action.sa_handler = keep_signal;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = report_term;
    sigaction(SIGTERM, &action, nullptr);
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    sigaddset(&wanted, SIGTSTP);
    sigprocmask(SIG_SETMASK, &wanted, nullptr);

    std::map<pid_t, std::string> roles;
    for (int i = 0; i < plan.victims; ++i) {
        const std::string text = "term " + std::to_string(i);
        victim_report_length = text.copy(victim_report, sizeof(victim_report));
        const pid_t victim = fork();
        if (victim == 0) {
            if (plan.probe >= 0)
                close(plan.probe);
            for (;;)
                pause();
        }
        roles[victim] = "victim " + std::to_string(i);
    }
    int run = 0;
    roles[start_program(plan, run)] = "program 0";

    for (;;) {
        siginfo_t info;
        const int sig = sigwaitinfo(&wanted, &info);
        if (sig == SIGTSTP)
            report("tstp");
        if (sig != SIGCHLD)
            continue;
        int status;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            const auto found = roles.find(pid);
            const std::string role = found == roles.end() ? "orphan" : found->second;
            report("reaped " + role + " " + how_it_ended(status));
            if (role == "program " + std::to_string(run) && ++run < plan.runs)
                roles[start_program(plan, run)] = "program " + std::to_string(run);
        }
    }
}

}  // namespace

void build_sandbox(const Plan& plan)
{
    events_fd = plan.events;
    struct sigaction action {};
    action.sa_handler = end_sandbox;
    sigaction(SIGTERM, &action, nullptr);
    // Root binds what the program runs while it can still reach all of it;
    // the ordinary user's namespaces inherit those mounts.
    const bool bind_as_root = geteuid() == 0 && plan.identity == Identity::ordinary;
    if (bind_as_root) {
        if (unshare(CLONE_NEWNS) != 0)
            refuse(failed("unshare(CLONE_NEWNS)"));
        make_mounts_private();
        bind_reachable(plan);
    }
    if (plan.identity == Identity::ordinary && !become_ordinary())
        refuse(failed("leaving root"));
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != plan.test)
        _exit(1);
    if (plan.identity == Identity::ordinary)
        enter_user_namespace();
    if (unshare(CLONE_NEWNS | CLONE_NEWPID | (plan.uptime ? CLONE_NEWTIME : 0)) != 0)
        refuse(failed("unshare"));
    make_mounts_private();
    if (!bind_as_root)
        bind_reachable(plan);
    const Sources sources = open_sources(plan);
    if (plan.uptime)
        set_uptime(*plan.uptime);

    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &before);
    const pid_t init = fork();
    if (init < 0)
        refuse(failed("fork"));
    if (init == 0)
        run_init(plan, sources);
    if (plan.probe >= 0)
        close(plan.probe);
    init_pid = init;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    report("init " + how_it_ended(status));
    _exit(0);
}

}  // namespace harness
