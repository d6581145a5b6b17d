// board-mem: memory pressure for the emulated board's tests.
//
//   board-mem clean FILE KB   grow FILE (on a tmpfs) by a hole of KB and
//                             read it through a mapping: KB of page cache
//                             that is clean, so drop_caches frees it,
//                             while without swap nothing else can
//   board-mem fill FILE KB    append to FILE until free memory (MemFree)
//                             is below KB, print "MemFree N kB", then
//                             hold it between 3/4 KB and KB, until a
//                             signal ends it: append again when it rises
//                             above KB, cut FILE short when it falls
//                             below 3/4 KB
//   board-mem resident FILE   print the kB of FILE in the page cache
//
// Free memory does not stay where a single fill leaves it: pages come
// back from the per-CPU lists, and under KASAN its quarantine takes freed
// objects in and gives them back in batches, some 360 kB at a time on the
// 6.1 board.  Hence the holding: a reading taken at any moment is low,
// and never so low that the OOM killer wakes.
//
// The board has no disk: all its other page cache is tmpfs, which neither
// drop_caches nor reclaim frees without swap.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr long page_kb = 4;
constexpr long largest_step_kb = 1024;
constexpr long hold_period_ms = 20;

long mem_free_kb()
{
	FILE *meminfo = std::fopen("/proc/meminfo", "r");
	if (!meminfo)
		return -1;
	char line[128];
	long kb = -1;
	while (std::fgets(line, sizeof(line), meminfo))
		if (std::sscanf(line, "MemFree: %ld kB", &kb) == 1)
			break;
	std::fclose(meminfo);
	return kb;
}

int fail(const char *what)
{
	std::perror(what);
	return 1;
}

int clean(const char *path, long kb)
{
	const int fd = open(path, O_RDWR | O_CREAT, 0600);
	if (fd < 0)
		return fail(path);
	struct stat st;
	if (fstat(fd, &st) != 0)
		return fail("fstat");
	const std::size_t length = static_cast<std::size_t>(kb) * 1024;
	const off_t start = (st.st_size + 4095) / 4096 * 4096;
	if (ftruncate(fd, start + static_cast<off_t>(length)) != 0)
		return fail("ftruncate");
	void *map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, start);
	if (map == MAP_FAILED)
		return fail("mmap");
	const auto *bytes = static_cast<const volatile char *>(map);
	unsigned sum = 0;
	for (std::size_t at = 0; at < length; at += 4096)
		sum += static_cast<unsigned char>(bytes[at]);
	munmap(map, length);
	close(fd);
	return sum == 0 ? 0 : 1;
}

void nap_ms(long ms)
{
	const struct timespec period = {0, ms * 1000000};
	nanosleep(&period, nullptr);
}

int fill(const char *path, long below_kb)
{
	const int fd = open(path, O_RDWR | O_CREAT | O_APPEND, 0600);
	if (fd < 0)
		return fail(path);
	// Never written, so it takes no memory of its own: it reads as the
	// zero page.
	static char chunk[largest_step_kb * 1024];
	const long floor_kb = below_kb * 3 / 4;
	bool reported = false;
	for (;;) {
		const long free_kb = mem_free_kb();
		if (free_kb < 0)
			return fail("/proc/meminfo");
		if (free_kb >= below_kb) {
			// Halve the distance each time, so as not to overshoot
			// into the reserve that the OOM killer guards.
			const long step_kb = std::clamp((free_kb - below_kb) / 2 / page_kb * page_kb,
							page_kb, largest_step_kb);
			if (write(fd, chunk, static_cast<std::size_t>(step_kb) * 1024) < 0)
				return fail("write");
			continue;
		}
		if (free_kb < floor_kb) {
			struct stat st;
			if (fstat(fd, &st) != 0)
				return fail("fstat");
			const off_t give_back = static_cast<off_t>(below_kb - free_kb) * 1024;
			if (ftruncate(fd, std::max<off_t>(st.st_size - give_back, 0)) != 0)
				return fail("ftruncate");
			continue;
		}
		if (!reported) {
			std::printf("MemFree %ld kB\n", free_kb);
			std::fflush(stdout);
			reported = true;
		}
		nap_ms(hold_period_ms);
	}
}

int resident(const char *path)
{
	const int fd = open(path, O_RDONLY);
	if (fd < 0)
		return fail(path);
	struct stat st;
	if (fstat(fd, &st) != 0)
		return fail("fstat");
	const std::size_t pages = (static_cast<std::size_t>(st.st_size) + 4095) / 4096;
	long kb = 0;
	if (pages) {
		void *map = mmap(nullptr, pages * 4096, PROT_READ, MAP_SHARED, fd, 0);
		if (map == MAP_FAILED)
			return fail("mmap");
		std::vector<unsigned char> in_core(pages);
		if (mincore(map, pages * 4096, in_core.data()) != 0)
			return fail("mincore");
		for (const unsigned char page : in_core)
			kb += (page & 1) ? page_kb : 0;
		munmap(map, pages * 4096);
	}
	close(fd);
	std::printf("%ld\n", kb);
	return 0;
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc == 4 && std::strcmp(argv[1], "clean") == 0)
		return clean(argv[2], std::atol(argv[3]));
	if (argc == 4 && std::strcmp(argv[1], "fill") == 0)
		return fill(argv[2], std::atol(argv[3]));
	if (argc == 3 && std::strcmp(argv[1], "resident") == 0)
		return resident(argv[2]);
	std::fputs("usage: board-mem clean|fill FILE KB | resident FILE\n", stderr);
	return 2;
}
