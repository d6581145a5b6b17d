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
//
// Contents are printed as "ok " and the bytes, escaped (escape.hpp);
// failures as "error NAME" with the errno name, "error open NAME" when
// the open failed.  A shell cannot see errno or trailing newlines; this
// prints both.
#include "escape.hpp"
#include "unique_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

int cmd_pollread(const char *path, int timeout_ms)
{
	const UniqueFd fd(::open(path, O_RDONLY));
	if (!fd.valid())
		return fail("open", errno);
	// sysfs signals a change since the last read: read once to arm.
	std::string ignored;
	(void)read_all(fd.get(), ignored);
	std::cout << "armed" << std::endl;

	pollfd pfd{fd.get(), POLLPRI | POLLERR, 0};
	const int ready = ::poll(&pfd, 1, timeout_ms);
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

int cmd_kmsg(unsigned long long after)
{
	const UniqueFd fd(::open("/dev/kmsg", O_RDONLY | O_NONBLOCK));
	if (!fd.valid())
		return fail("open", errno);
	std::vector<char> buf(8192);
	for (;;) {
		const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
		if (n < 0 && errno == EPIPE)
			continue;	// records overwritten while reading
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
		auto text = record.substr(semicolon + 1);
		text = text.substr(0, text.find('\n'));
		std::cout << seq << ' ' << (prio & 7) << ' ' << text << '\n';
	}
}

int usage()
{
	std::cerr << "usage: board-io read FILE | write FILE TEXT | pollread FILE MS | kmsg [SEQ]\n";
	return 2;
}

} // namespace

int main(int argc, char **argv)
{
	const std::vector<std::string_view> args(argv + 1, argv + argc);
	if (args.size() == 2 && args[0] == "read")
		return cmd_read(argv[2]);
	if (args.size() == 3 && args[0] == "write")
		return cmd_write(argv[2], args[2]);
	if (args.size() == 3 && args[0] == "pollread")
		return cmd_pollread(argv[2], std::atoi(argv[3]));
	if (args.size() <= 2 && !args.empty() && args[0] == "kmsg")
		return cmd_kmsg(args.size() == 2 ? std::strtoull(argv[2], nullptr, 10) : 0);
	return usage();
}
