/*
 * Prepares on the test's side what a sandbox needs, forks the process that builds it, and follows
 * what happens inside through text events. The constructor makes the files and channels; start()
 * turns them into a Plan, forks build_sandbox() and waits until the first run is under way. Events
 * arrive on one datagram socket and pass through record() into events_seen_, which await(), saw(),
 * hopeless(), program_gone() and history() share. Taking an event only marks it, so the whole
 * history stays there for later checks and failure messages. The destructor ends the builder and
 * reaps it.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "settings.h"

namespace harness {
namespace {

namespace fs = std::filesystem;

// The physical address of the SoC's RTC block, and a page beyond it.
constexpr off_t mem_size = 0x80056000 + 0x1000;

// Put into the private /dev under their own paths; plan() leaves out one that this machine lacks.
constexpr const char* host_devices[] = {"null", "zero", "full", "random", "urandom"};

// Folders the sandbox must still see although they lie below the /tmp that
// it replaces.
void keep_if_below_tmp(std::vector<std::string>& keep, const fs::path& folder)
{
    // Links are resolved first, so the folder's real place decides. The slash after "/tmp" keeps a
    // sibling such as /tmpfiles from matching. A folder that cannot be resolved is not kept.
    std::error_code error;
    const std::string text = fs::canonical(folder, error).string();
    if (!error && text.rfind("/tmp/", 0) == 0)
        keep.push_back(text);
}

// A command as the shell would find it, so that the sandbox can run it
// with execve alone (which, unlike execvp, never hands a file it cannot run
// to the shell).
std::string command_path(const std::string& command)
{
    if (command.find('/') != std::string::npos)
        return command;
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // The bound is <= so that an empty last field is tried too: "/a:" yields "/a" and then "". An
    // empty field gives the bare command as candidate, which means the current folder, as in a
    // shell.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / command;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    // Nothing matched: the bare word goes back, and start() tests it with access() before it
    // forks.
    return command;
}

// An empty descriptor means failure. The path must be shorter than sun_path, as its terminating
// zero has to fit as well. bind() creates the socket file, so chmod can only follow it; sending
// needs write permission on that file, which 0666 gives to any user.
UniqueFd bound_datagram_socket(const fs::path& path)
{
    UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof(address.sun_path))
        return {};
    std::strcpy(address.sun_path, path.c_str());
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), 0666) != 0)
        return {};
    return fd;
}

UniqueFd open_append(const fs::path& file)
{
    // With O_APPEND each write lands at the file's current end, so writers with descriptors of
    // their own do not overwrite one another.
    return UniqueFd(open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

// Where the sandbox binds what the program executes or loads: one folder
// per file, so that each keeps its name (the program's is its syslog
// identity).  The folders are open to all; the mount points are covered.
class ReachableFiles {
public:
    explicit ReachableFiles(fs::path folder) : folder_(std::move(folder))
    {
        mkdir(folder_.c_str(), 0755);
    }

    const fs::path& folder() const { return folder_; }

    // Makes the mount point and returns its path, which is the file's
    // inside the sandbox.
    std::string add(const fs::path& source, int access, std::vector<Reachable>& reach)
    {
        // The number of entries so far names the slot: the first file goes below "0", the next
        // below "1". Two sources with the same file name thus never collide, as long as the calls
        // share one vector.
        const fs::path slot = folder_ / std::to_string(reach.size());
        const fs::path target = slot / source.filename();
        std::error_code error;
        // A bind mount needs a folder on a folder and a file on a file, so the mount point's kind
        // follows the source's.
        const bool folder = fs::is_directory(source, error);
        mkdir(slot.c_str(), 0755);
        if (folder)
            mkdir(target.c_str(), 0700);
        else
            UniqueFd(open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        // A folder must also be passable to reach what is in it, so R_OK becomes R_OK | X_OK.
        reach.push_back({source, target, folder ? access | X_OK : access});
        return target;
    }

private:
    fs::path folder_;
};

// Where a runner's word names a file of this machine: the word itself, or
// what follows the "=" of a setting ("LD_PRELOAD=/path" for env); npos if
// it names none.
std::size_t path_in(const std::string& word)
{
    if (word.empty())
        return std::string::npos;
    const std::size_t equals = word.find('=');
    // In "LD_PRELOAD=/x.so" the "=" is at 10, so the path starts at 11. A word that begins with
    // "/" is a path as a whole, even with an "=" in it. An option such as "-L" gives 0 and fails
    // the slash test below.
    const std::size_t at = word.front() == '/' || equals == std::string::npos ? 0 : equals + 1;
    std::error_code error;
    if (at >= word.size() || word[at] != '/' || !fs::exists(word.substr(at), error))
        return std::string::npos;
    return at;
}

}  // namespace

// Starts no process. Descriptors left empty and mem_ok_ carry failures on to start(), which
// reports them.
Sandbox::Sandbox(Options options) : options_(std::move(options))
{
    const fs::path& d = dir();
    if (d.empty()) {
        ADD_FAILURE() << work_.problem();
        return;
    }
    // The umask cuts mkdir's mode but not chmod's: with 022, 01777 would come out as 01755, and
    // other users could not write there.
    mkdir(tmp().c_str(), 0);
    chmod(tmp().c_str(), 01777);
    for (const fs::path& device : {console(), drop_caches(), low_power_mode()})
        write(device, "", 0666);
    output_ = open_append(d / "output");
    errors_ = open_append(d / "errors");
    log_ = bound_datagram_socket(d / "log");
    if (options_.mem == Mem::sparse) {
        // ftruncate sets the size without writing data, so the file reaches past the RTC page, a
        // little over 2 GiB, while taking up hardly any disk space.
        const UniqueFd mem_fd(open(mem().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!mem_fd || ftruncate(mem_fd.get(), mem_size) != 0)
            mem_ok_ = false;
    } else if (options_.mem == Mem::fifo) {
        mkfifo(mem().c_str(), 0600);
    }
    for (const auto& entry : fs::recursive_directory_iterator(d))
        give(entry.path(), owner());
    // The iteration above yields what lies below the folder, not the folder itself.
    give(d, owner());
    // A program of another user must pass through it to what is bound below.
    if (options_.program_uid)
        chmod(d.c_str(), 0711);

    if (options_.console_terminal)
        open_terminal();
    // The first end of each pair stays with the test and receives the senders' process ids; the
    // second goes to the sandbox. Both socket types keep message boundaries, so one receive gives
    // one whole message.
    std::tie(events_, events_inside_) = socket_pair(SOCK_DGRAM);
    if (options_.probe)
        std::tie(probe_, probe_inside_) = socket_pair(SOCK_SEQPACKET);
}

Sandbox::~Sandbox()
{
    // kill() with 0 would signal the test's own process group, and with -1, a failed fork's
    // result, every process it may signal.
    if (builder_ <= 0)
        return;
    kill(builder_, SIGTERM);
    // Members are destroyed only after this body, so the work folder and the sockets outlive the
    // builder.
    while (waitpid(builder_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A pseudo-terminal in raw mode, so that the text reaches the test as
// written; the test holds both ends.
void Sandbox::open_terminal()
{
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. The other end
    // can be opened only after unlockpt(). On each failure terminal_ is left empty, which start()
    // checks.
    terminal_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal_ || grantpt(terminal_.get()) != 0 || unlockpt(terminal_.get()) != 0)
        return terminal_.reset();
    terminal_path_ = ptsname(terminal_.get());
    // While the test holds this end too, reading the first one does not fail with EIO when the
    // program closes its console.
    terminal_peer_.reset(open(terminal_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode;
    if (!terminal_peer_ || tcgetattr(terminal_peer_.get(), &mode) != 0)
        return terminal_.reset();
    // Without raw mode the terminal would typically turn each "\n" into "\r\n" on its way to the
    // test.
    cfmakeraw(&mode);
    if (tcsetattr(terminal_peer_.get(), TCSANOW, &mode) != 0 || !give(terminal_path_, owner()))
        terminal_.reset();
}

// Consumes what it returns, so a second call gives only newer text. The zero timeout means it
// never waits; without a terminal the result is empty.
std::string Sandbox::terminal_output() const
{
    std::string text;
    pollfd ready{terminal_.get(), POLLIN, 0};
    char chunk[256];
    ssize_t got;
    while (terminal_ && poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) &&
           (got = read(terminal_.get(), chunk, sizeof(chunk))) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

bool Sandbox::give(const fs::path& file, uid_t uid) const
{
    // Only root can hand files over. Another user succeeds just when the file is meant for that
    // user anyway, and nothing is changed. lchown changes a link itself, not what it points to.
    if (geteuid() != 0)
        return uid == geteuid();
    return lchown(file.c_str(), uid, uid) == 0;
}

bool Sandbox::write(const fs::path& file, std::string_view content, mode_t mode) const
{
    return write_file(file, content, mode) && give(file, owner());
}

// Not a mere query: it also creates the mount points below "reach". The descriptors in the result
// are plain numbers still owned by the members, so the plan must be used before start() closes the
// inner ends.
Plan Sandbox::plan(const std::string& program, const std::vector<std::string>& arguments)
{
    Plan p;
    p.identity = options_.identity;
    p.test = getpid();
    // Read in the test, before the fork, so it names the namespace that the sandbox must differ
    // from.
    p.outer = current_pid_namespace();
    p.uptime = options_.uptime;
    p.privilege = options_.privilege;
    p.program_uid = options_.program_uid;
    p.victims = options_.victims;
    p.runs = options_.runs;
    p.events = events_inside_.get();
    p.probe = probe_inside_.get();
    p.output = output_.get();
    p.errors = errors_.get();

    for (const char* name : host_devices) {
        const std::string path = std::string("/dev/") + name;
        if (access(path.c_str(), F_OK) == 0)
            p.dev.push_back({path, path});
    }
    p.dev.push_back(
        {"/dev/console", options_.console_terminal ? terminal_path_ : console().string()});
    // On Linux only a session leader without a controlling terminal gets one by opening a
    // terminal.
    p.session_leader = options_.console_terminal;
    p.dev.push_back({"/dev/log", dir() / "log"});
    // The list is the whole of the private /dev, so without this entry /dev/mem does not exist
    // inside.
    if (options_.mem != Mem::absent)
        p.dev.push_back({"/dev/mem", mem()});
    p.files.push_back({"/proc/sys/vm/drop_caches", drop_caches()});
    p.files.push_back({"/sys/bus/i2c/devices/0-0027/low_power_mode", low_power_mode()});
    p.tmp = tmp();

    // The runner's command and every path among its words (qemu's -L
    // root, a library that env preloads), the program and the probe library.
    ReachableFiles reachable(dir() / "reach");
    std::vector<std::string> prefix = runner();
    // The first word is the command, looked up on PATH; later words change only where they name an
    // existing path. For "env LD_PRELOAD=/opt/x.so" the words become "<dir>/reach/0/env" and
    // "LD_PRELOAD=<dir>/reach/1/x.so".
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        std::string& word = prefix[i];
        if (i == 0)
            word = reachable.add(command_path(word), X_OK, p.reach);
        else if (const std::size_t at = path_in(word); at != std::string::npos)
            word = word.substr(0, at) + reachable.add(word.substr(at), R_OK, p.reach);
    }
    p.argv = prefix;
    // A runner only reads the program; without one the program is executed itself.
    p.argv.push_back(reachable.add(program_path(program), prefix.empty() ? X_OK : R_OK, p.reach));
    p.argv.insert(p.argv.end(), arguments.begin(), arguments.end());
    const std::string probe = reachable.add(probe_library(), R_OK, p.reach);
    keep_if_below_tmp(p.keep, reachable.folder());

    // The list is built from scratch, so none of the test's own variables are passed on through
    // it.
    p.env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C",
             "LD_PRELOAD=" + probe};
    if (options_.probe)
        p.env.push_back("BSP_PROBE_FD=3");
    if (!options_.fault.empty())
        p.env.push_back("BSP_PROBE_FAULT=" + options_.fault);
    return p;
}

testing::AssertionResult Sandbox::start(const std::string& program,
                                        const std::vector<std::string>& arguments)
{
    if (dir().empty())
        return testing::AssertionFailure() << work_.problem();
    if (!log_ || !events_ || !output_ || !errors_ || !mem_ok_ ||
        (options_.console_terminal && !terminal_))
        return testing::AssertionFailure() << "cannot make the sandbox's files in " << dir();
    if (options_.probe && !probe_)
        return testing::AssertionFailure() << "cannot make the probe channel";
    const fs::path binary = program_path(program);
    if (access(binary.c_str(), X_OK) != 0)
        return testing::AssertionFailure()
               << binary << " is missing: build it with `make programs`, or point "
               << "BSP_PROGRAMS_DIR at the programs to test";
    if (access(probe_library().c_str(), R_OK) != 0)
        return testing::AssertionFailure() << probe_library() << " is missing (BSP_PROGRAMS_PROBE)";
    if (const std::vector<std::string> prefix = runner();
        !prefix.empty() && access(command_path(prefix.front()).c_str(), X_OK) != 0)
        return testing::AssertionFailure()
               << "the runner " << prefix.front()
               << " (BSP_PROGRAMS_RUNNER) is not installed: it is looked up on PATH as exec does";

    const Plan p = plan(program, arguments);
    // Kept for errors_outside(), which maps the bound paths back.
    reach_ = p.reach;
    builder_ = fork();
    if (builder_ < 0)
        return testing::AssertionFailure() << "fork: " << std::strerror(errno);
    // build_sandbox() does not return, so the child never reaches the lines below.
    if (builder_ == 0)
        build_sandbox(p);
    // With the test's copies closed, the inner ends live only as long as a process of the sandbox
    // holds them.
    events_inside_.reset();
    probe_inside_.reset();

    if (auto ready = await("ready"); !ready)
        return ready;
    // This event brings the program's pid and descriptor, so signal_program() can work once it has
    // been recorded.
    if (auto exec = await("exec 0"); !exec)
        return exec;
    return await("running 0");
}

// The descriptor keeps the signal from hitting another process that has reused the pid. For
// SI_USER the kernel fills in the sender itself. Any other code is sent with the details built
// here, and Linux refuses non-negative codes aimed at another process, so SI_QUEUE works where
// SI_KERNEL does not. False before the first "exec" event.
bool Sandbox::signal_program(int sig, int code) const
{
    siginfo_t info{};
    info.si_signo = sig;
    info.si_code = code;
    info.si_pid = getpid();
    info.si_uid = getuid();
    return program_pidfd_ && syscall(SYS_pidfd_send_signal, program_pidfd_.get(), sig,
                                     code == SI_USER ? nullptr : &info, 0) == 0;
}

void Sandbox::record(Message message)
{
    // Each run's "exec" event replaces the program known so far, so signals go to the latest run.
    // The descriptor is moved out before the message is stored.
    if (message.text.rfind("exec ", 0) == 0) {
        program_ = message.pid;
        program_pidfd_ = std::move(message.fd);
    }
    events_seen_.push_back({std::move(message), false});
}

// Matches by prefix and takes the oldest unused event, so one event satisfies one wait: awaiting
// the same text twice needs two reports.
bool Sandbox::take(std::string_view event)
{
    for (Event& e : events_seen_) {
        if (!e.taken && e.message.text.rfind(event, 0) == 0) {
            e.taken = true;
            return true;
        }
    }
    return false;
}

// The program's errors with the paths of what the sandbox bound (which the
// loader names) put back as the test found them.
std::string Sandbox::errors_outside() const
{
    std::string text = errors();
    // The search resumes behind the text just put in, so a source path that contains the target
    // cannot loop forever.
    for (const Reachable& r : reach_)
        for (std::size_t at = 0; (at = text.find(r.target, at)) != std::string::npos;
             at += r.source.size())
            text.replace(at, r.target.size(), r.source);
    return text;
}

// Why `event` can no longer come: the sandbox refused, a program could not
// be executed or loaded (126 and 127 are the statuses of a command that
// could not run), or the program awaited has ended otherwise.
std::optional<std::string> Sandbox::hopeless(std::string_view event) const
{
    const bool awaits_end = event.rfind("reaped program ", 0) == 0;
    // sizeof counts the terminating zero, so 15 is the index just after "reaped program ", where
    // the run number starts. "reaped program 0 exited 0" gives "reaped program 0".
    const std::string_view run = event.substr(0, event.find(' ', sizeof("reaped program")));
    // Events already taken count as well: a refusal stays final after a test has consumed it.
    for (const Event& e : events_seen_) {
        const std::string& text = e.message.text;
        const bool ended = text.rfind("reaped program ", 0) == 0;
        if (text.rfind("refused ", 0) == 0)
            return "the sandbox refused: " + text.substr(sizeof("refused"));
        if (text.rfind("execfail ", 0) == 0)
            return "the program could not be executed: " + text;
        if (ended && (text.ends_with(" exited 126") || text.ends_with(" exited 127")))
            return "the program could not start (" + text + "); its errors: " + errors_outside();
        // The space after the run number tells run 1 from run 10.
        if (awaits_end && ended && text.rfind(run, 0) == 0 && text.size() > run.size() &&
            text[run.size()] == ' ')
            return "no \"" + std::string(event) + "\" but " + text +
                   "; the program's errors: " + errors_outside();
    }
    return std::nullopt;
}

testing::AssertionResult Sandbox::await(std::string_view event)
{
    const auto deadline = std::chrono::steady_clock::now() + patience();
    // Taking comes before the check for hopelessness, so an ending the test asked for, even
    // "exited 127", is not reported as a failure. The deadline is set once, so unrelated events do
    // not extend the wait.
    while (!take(event)) {
        if (const std::optional<std::string> why = hopeless(event))
            return testing::AssertionFailure() << *why;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::optional<Message> message;
        if (left.count() <= 0 || !(message = receive(events_.get(), left)))
            return testing::AssertionFailure()
                   << "no \"" << event << "\" from the sandbox; it reported: " << history()
                   << "; the program's errors: " << errors_outside();
        record(std::move(*message));
    }
    return testing::AssertionSuccess();
}

void Sandbox::drain()
{
    while (std::optional<Message> message = receive(events_.get(), std::chrono::milliseconds(0)))
        record(std::move(*message));
}

// Does not wait, and uses the event up: a second call needs another such event.
bool Sandbox::saw(std::string_view event)
{
    drain();
    return take(event);
}

// The last run has ended, or none will run.
bool Sandbox::program_gone() const
{
    // With three runs this is "reaped program 2 "; the last space keeps run 20 out. Only recorded
    // events are seen, so callers drain() first.
    const std::string last = "reaped program " + std::to_string(options_.runs - 1) + " ";
    return std::any_of(events_seen_.begin(), events_seen_.end(), [&](const Event& e) {
        const std::string& text = e.message.text;
        return text.rfind(last, 0) == 0 || text.rfind("init ", 0) == 0 ||
               text.rfind("refused", 0) == 0 || text.rfind("execfail", 0) == 0;
    });
}

std::string Sandbox::history()
{
    drain();
    std::string text;
    for (const Event& e : events_seen_)
        text += (text.empty() ? "" : ", ") + e.message.text;
    return text.empty() ? "nothing" : text;
}

// A record is queued before its sender can end, so once the program is gone
// and none is queued, none will come.
std::optional<SyslogRecord> Sandbox::next_syslog(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::optional<Message> message = receive(log_.get(), std::chrono::milliseconds(0)))
            return parse_syslog(message->text);
        drain();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (program_gone() || left.count() <= 0)
            return std::nullopt;
        // Watching the events too lets the program's end cut the wait short. Nothing is read here,
        // and poll's result is not needed: the next round looks at both sockets and the deadline
        // again.
        pollfd ready[] = {{log_.get(), POLLIN, 0}, {events_.get(), POLLIN, 0}};
        poll(ready, 2, static_cast<int>(left.count()));
    }
}

}  // namespace harness
