// board-dgram: a datagram listener for the emulated board's tests, in
// place of the device's network-interface event listener.
//
//   board-dgram listen PATH MS  bind an AF_UNIX datagram socket at PATH,
//                               print "bound", then each datagram that
//                               arrives within MS ms, one a line, as its
//                               bytes in hex ("57")
//   board-dgram full PATH MS    bind at PATH, send to it from a second
//                               socket until the kernel refuses, print
//                               "full N" (N datagrams queued), keep the
//                               queue full for MS ms, then print what it
//                               holds as above
//
// PATH is removed again at the end.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char filler = 'F';

int fail(const char *what)
{
	std::perror(what);
	return 1;
}

bool address_of(const char *path, sockaddr_un &address)
{
	address = {};
	address.sun_family = AF_UNIX;
	if (std::strlen(path) >= sizeof(address.sun_path))
		return false;
	std::strcpy(address.sun_path, path);
	return true;
}

long now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Each datagram queued or arriving before the deadline, as hex.
void print_datagrams(int sock, long deadline_ms)
{
	for (;;) {
		unsigned char bytes[256];
		const ssize_t n = recv(sock, bytes, sizeof(bytes), MSG_DONTWAIT);
		if (n >= 0) {
			for (ssize_t i = 0; i < n; ++i)
				std::printf("%02x", bytes[i]);
			std::printf("\n");
			std::fflush(stdout);
			continue;
		}
		const long left = deadline_ms - now_ms();
		pollfd wait_for{sock, POLLIN, 0};
		if (left <= 0 || poll(&wait_for, 1, static_cast<int>(left)) <= 0)
			return;
	}
}

// Queues datagrams at the address until a send fails; their count.
int fill_queue(const sockaddr_un &address)
{
	const int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (sender < 0)
		return -1;
	int queued = 0;
	while (sendto(sender, &filler, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&address),
		      sizeof(address)) == 1)
		++queued;
	const int err = errno;
	close(sender);
	return err == EAGAIN ? queued : -1;
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc != 4 || (std::strcmp(argv[1], "listen") != 0 && std::strcmp(argv[1], "full") != 0)) {
		std::fputs("usage: board-dgram listen|full PATH MS\n", stderr);
		return 2;
	}
	const char *path = argv[2];
	const long ms = std::atol(argv[3]);
	sockaddr_un address;
	if (!address_of(path, address)) {
		std::fputs("board-dgram: path too long\n", stderr);
		return 2;
	}
	const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (sock < 0)
		return fail("socket");
	unlink(path);
	if (bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
		return fail(path);

	if (argv[1][0] == 'l') {
		std::printf("bound\n");
		std::fflush(stdout);
		print_datagrams(sock, now_ms() + ms);
	} else {
		const int queued = fill_queue(address);
		if (queued < 0)
			return fail("filling the queue");
		std::printf("full %d\n", queued);
		std::fflush(stdout);
		timespec hold{ms / 1000, ms % 1000 * 1000000};
		while (nanosleep(&hold, &hold) != 0 && errno == EINTR)
			;
		print_datagrams(sock, now_ms());
	}
	unlink(path);
	close(sock);
	return 0;
}
