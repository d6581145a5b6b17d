// board-io: exact file access for the emulated board's test scripts.
//
//   board-io read FILE            read FILE from a fresh open to its end
//   board-io write FILE TEXT      one write() of TEXT (escapes as below);
//                                 "ok" when all of it was taken
//   board-io pollread FILE MS     read FILE, print "armed", wait in poll()
//                                 up to MS ms for a notification, then
//                                 read it again from the start
//   board-io kmsg [SEQ]           kernel log records after SEQ, one per
//                                 line: "SEQ LEVEL TEXT"
//   board-io kmsg-mark FD         move FD, an open /dev/kmsg the caller
//                                 holds, past the last record
//   board-io kmsg-read FD         the records after FD's place, as kmsg
//                                 prints them, moving FD past them; notes
//                                 records lost before they were read on
//                                 stderr ("lost before SEQ")
//   board-io pread FILE OFF       one pread() of a page at OFF on a fresh open
//   board-io seekread FILE OFF    lseek() to OFF on a fresh open, then read
//                                 to the end
//   board-io bytes FILE           read FILE one byte per read() to its end
//   board-io holdread FILE OFF... open FILE, print "open", wait up to 10 s
//                                 for FILE to go away, then one pread() at
//                                 each OFF on that open
//   board-io pollgone FILE MS [N] read once to arm, print "armed", poll()
//                                 up to MS ms; print the events seen
//                                 ("revents ERR PRI", or "timeout"), then
//                                 the result of a read from offset 0; N
//                                 times (default 1) on the same open
//   board-io as UID CMD...        CMD with the user and group ids UID
//   board-io bounded MS CMD...    CMD in a child; if it has not ended
//                                 after MS ms, print "late", kill it with
//                                 SIGKILL and print "killed" or, if it is
//                                 still there 1 s later, "unkillable"
//
// Contents are printed as "ok " and the bytes, escaped (escape.hpp);
// failures as "error NAME" with the errno name, "error open NAME" when
// the open failed.  A shell cannot see errno or trailing newlines; this
// prints both.
#include "escape.hpp"
#include "unique_fd.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string errno_name(int err)
{
	const char *name = strerrorname_np(err);
	return name ? name : std::to_string(err);
}

int fail(std::string_view what, int err)
{
	std::cout << "error " << what << (what.empty() ? "" : " ") << errno_name(err) << '\n';
	return 1;
}

// Reads to end of file; returns 0 or the errno of the failing read.
int read_all(int fd, std::string &out)
{
	char buf[4096];
	for (;;) {
		const ssize_t n = ::read(fd, buf, sizeof(buf));
		if (n < 0)
			return errno;
		if (n == 0)
			return 0;
		out.append(buf, static_cast<std::size_t>(n));
	}
}

int print_read(int fd)
{
	std::string content;
	if (const int err = read_all(fd, content))
		return fail("", err);
	std::cout << "ok " << escape(content) << '\n';
	return 0;
}

int cmd_read(const char *path)
{
	const UniqueFd fd(::open(path, O_RDONLY));
	if (!fd.valid())
		return fail("open", errno);
	return print_read(fd.get());
}

int cmd_write(const char *path, std::string_view text)
{
	const auto bytes = unescape(text);
	if (!bytes) {
		std::cerr << "board-io: bad escape in " << text << '\n';
		return 2;
	}
	const UniqueFd fd(::open(path, O_WRONLY));
	if (!fd.valid())
		return fail("open", errno);
	const ssize_t n = ::write(fd.get(), bytes->data(), bytes->size());
	if (n < 0)
		return fail("", errno);
	if (static_cast<std::size_t>(n) != bytes->size()) {
		std::cout << "partial " << n << '\n';
		return 1;
	}
	std::cout << "ok\n";
	return 0;
}

// Reads the open file once, which arms sysfs's signal (a change since
// the last read), says so, and waits up to timeout_ms for the signal:
// poll's count, with its events in pfd.
int arm_and_poll(int fd, int timeout_ms, pollfd &pfd)
{
	std::string ignored;
	(void)read_all(fd, ignored);
	std::cout << "armed" << std::endl;
	pfd = pollfd{fd, POLLPRI | POLLERR, 0};
	return ::poll(&pfd, 1, timeout_ms);
}

int cmd_pollread(const char *path, int timeout_ms)
{
	const UniqueFd fd(::open(path, O_RDONLY));
	if (!fd.valid())
		return fail("open", errno);
	pollfd pfd;
	const int ready = arm_and_poll(fd.get(), timeout_ms, pfd);
	if (ready < 0)
		return fail("poll", errno);
	if (ready == 0) {
		std::cout << "timeout\n";
		return 1;
	}
	if (::lseek(fd.get(), 0, SEEK_SET) < 0)
		return fail("lseek", errno);
	return print_read(fd.get());
}

// Prints the records readable on fd after SEQ AFTER, to the end.  A shell
// keeps an open /dev/kmsg across calls: the place in the log is its open
// file's, so each call reads only what came since the last.
int print_kmsg(int fd, unsigned long long after)
{
	std::vector<char> buf(8192);
	bool lost = false;
	for (;;) {
		const ssize_t n = ::read(fd, buf.data(), buf.size());
		if (n < 0 && errno == EPIPE) {
			lost = true;	// records overwritten before they were read
			continue;
		}
		if (n < 0 && errno == EAGAIN)
			return 0;
		if (n < 0)
			return fail("", errno);
		// "prio,seq,time,flags;text\n" then " KEY=value" lines
		const std::string_view record(buf.data(), static_cast<std::size_t>(n));
		const auto semicolon = record.find(';');
		if (semicolon == std::string_view::npos)
			continue;
		const std::string header(record.substr(0, semicolon));
		unsigned prio = 0;
		unsigned long long seq = 0;
		if (std::sscanf(header.c_str(), "%u,%llu", &prio, &seq) != 2 || seq <= after)
			continue;
		if (lost)
			std::cerr << "lost before " << seq << '\n';
		lost = false;
		auto text = record.substr(semicolon + 1);
		text = text.substr(0, text.find('\n'));
		std::cout << seq << ' ' << (prio & 7) << ' ' << text << '\n';
	}
}

int cmd_kmsg(unsigned long long after)
{
	const UniqueFd fd(::open("/dev/kmsg", O_RDONLY | O_NONBLOCK));
	if (!fd.valid())
		return fail("open", errno);
	return print_kmsg(fd.get(), after);
}

// The caller's descriptor, made non-blocking (the flag is its open file's,
// which the caller never reads itself).
int kmsg_fd(const char *arg)
{
	const int fd = std::atoi(arg);
	const int flags = ::fcntl(fd, F_GETFL);
	if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
		return -1;
	return fd;
}

int cmd_kmsg_mark(const char *arg)
{
	const int fd = kmsg_fd(arg);
	if (fd < 0 || ::lseek(fd, 0, SEEK_END) < 0)
		return fail("", errno);
	return 0;
}

int cmd_kmsg_read(const char *arg)
{
	const int fd = kmsg_fd(arg);
	if (fd < 0)
		return fail("", errno);
	return print_kmsg(fd, 0);
}

int dispatch(int argc, char **argv);

int print_pread(int fd, off_t off)
{
	char buf[4096];
	const ssize_t n = ::pread(fd, buf, sizeof(buf), off);
	if (n < 0)
		return fail("", errno);
	std::cout << "ok " << escape(std::string_view(buf, static_cast<std::size_t>(n))) << '\n';
	return 0;
}

int cmd_pread(const char *path, off_t off)
{
	const UniqueFd fd(::open(path, O_RDONLY));
	if (!fd.valid())
		return fail("open", errno);
	return print_pread(fd.get(), off);
}

int cmd_seekread(const char *path, off_t off)
{
	const UniqueFd fd(::open(path, O_RDONLY));
	if (!fd.valid())
		return fail("open", errno);
	if (::lseek(fd.get(), off, SEEK_SET) < 0)
		return fail("lseek", errno);
	return print_read(fd.get());
}

int cmd_bytes(const char *path)
{
	const UniqueFd fd(::open(path, O_RDONLY));
	if (!fd.valid())
		return fail("open", errno);
	std::string content;
	for (;;) {
		char c;
		const ssize_t n = ::read(fd.get(), &c, 1);
		if (n < 0)
			return fail("", errno);
		if (n == 0)
			break;
		content += c;
	}
	std::cout << "ok " << escape(content) << '\n';
	return 0;
}

int cmd_holdread(const char *path, const std::vector<std::string_view> &offsets)
{
	const UniqueFd fd(::open(path, O_RDONLY));
	if (!fd.valid())
		return fail("open", errno);
	std::cout << "open" << std::endl;
	struct stat st {};
	for (int i = 0; ::stat(path, &st) == 0; ++i) {
		if (i == 1000) {
			std::cout << "still there\n";
			return 1;
		}
		::usleep(10000);
	}
	int status = 0;
	for (const auto off : offsets)
		status |= print_pread(fd.get(), std::atoll(std::string(off).c_str()));
	return status;
}

int cmd_pollgone(const char *path, int timeout_ms, int rounds)
{
	const UniqueFd fd(::open(path, O_RDONLY));
	if (!fd.valid())
		return fail("open", errno);
	pollfd pfd;
	int ready = arm_and_poll(fd.get(), timeout_ms, pfd);
	int status = 0;
	for (int round = 0; round < rounds; ++round) {
		// Again after the read: a task that polls on once its read failed.
		if (round > 0)
			ready = ::poll(&pfd, 1, timeout_ms);
		if (ready < 0)
			return fail("poll", errno);
		if (ready == 0)
			std::cout << "timeout\n";
		else
			std::cout << "revents" << (pfd.revents & POLLERR ? " ERR" : "")
				  << (pfd.revents & POLLPRI ? " PRI" : "") << '\n';
		status |= print_pread(fd.get(), 0);
		// A poller killed in the next round has said this much.
		std::cout << std::flush;
	}
	return status;
}

int cmd_as(const char *uid_text, int argc, char **argv)
{
	const auto id = static_cast<uid_t>(std::atoi(uid_text));
	if (::setgroups(0, nullptr) < 0 || ::setresgid(id, id, id) < 0 ||
	    ::setresuid(id, id, id) < 0)
		return fail("setuid", errno);
	return dispatch(argc, argv);
}

// Waits up to ms for the child; true when it has ended.
bool reaped(pid_t pid, int ms, int &status)
{
	for (int waited = 0; waited <= ms; waited += 5) {
		if (::waitpid(pid, &status, WNOHANG) == pid)
			return true;
		::usleep(5000);
	}
	return false;
}

int cmd_bounded(int ms, int argc, char **argv)
{
	std::cout.flush();
	const pid_t pid = ::fork();
	if (pid < 0)
		return fail("fork", errno);
	if (pid == 0) {
		const int status = dispatch(argc, argv);
		std::cout.flush();
		std::_Exit(status);
	}
	int status = 0;
	if (reaped(pid, ms, status))
		return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
	std::cout << "late" << std::endl;
	::kill(pid, SIGKILL);
	std::cout << (reaped(pid, 1000, status) ? "killed" : "unkillable") << std::endl;
	return 1;
}

int usage()
{
	std::cerr << "usage: board-io read FILE | write FILE TEXT | pollread FILE MS | kmsg [SEQ]\n"
		     "  | kmsg-mark FD | kmsg-read FD\n"
		     "  | pread FILE OFF | seekread FILE OFF | bytes FILE | holdread FILE OFF...\n"
		     "  | pollgone FILE MS [N] | as UID CMD... | bounded MS CMD...\n";
	return 2;
}

// argv[0] is the subcommand.
int dispatch(int argc, char **argv)
{
	const std::vector<std::string_view> args(argv, argv + argc);
	if (args.size() >= 3 && args[0] == "as")
		return cmd_as(argv[1], argc - 2, argv + 2);
	if (args.size() >= 3 && args[0] == "bounded")
		return cmd_bounded(std::atoi(argv[1]), argc - 2, argv + 2);
	if (args.size() == 3 && args[0] == "pread")
		return cmd_pread(argv[1], std::atoll(argv[2]));
	if (args.size() == 3 && args[0] == "seekread")
		return cmd_seekread(argv[1], std::atoll(argv[2]));
	if (args.size() == 2 && args[0] == "bytes")
		return cmd_bytes(argv[1]);
	if (args.size() >= 3 && args[0] == "holdread")
		return cmd_holdread(argv[1], {args.begin() + 2, args.end()});
	if ((args.size() == 3 || args.size() == 4) && args[0] == "pollgone")
		return cmd_pollgone(argv[1], std::atoi(argv[2]),
				    args.size() == 4 ? std::atoi(argv[3]) : 1);
	if (args.size() == 2 && args[0] == "read")
		return cmd_read(argv[1]);
	if (args.size() == 3 && args[0] == "write")
		return cmd_write(argv[1], args[2]);
	if (args.size() == 3 && args[0] == "pollread")
		return cmd_pollread(argv[1], std::atoi(argv[2]));
	if (args.size() == 2 && args[0] == "kmsg-mark")
		return cmd_kmsg_mark(argv[1]);
	if (args.size() == 2 && args[0] == "kmsg-read")
		return cmd_kmsg_read(argv[1]);
	if (args.size() <= 2 && !args.empty() && args[0] == "kmsg")
		return cmd_kmsg(args.size() == 2 ? std::strtoull(argv[1], nullptr, 10) : 0);
	return usage();
}

} // namespace

int main(int argc, char **argv)
{
	return dispatch(argc - 1, argv + 1);
}
