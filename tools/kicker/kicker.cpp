// kicker: keeps the RTC watchdog of the SoC from running out.  At start and
// then every 15 s it logs the count that was left and sets it back to 30 s.
// The descriptor and the mapping are held for the whole run: nothing else
// ever needs them released, and the kernel does so when the process ends.

#include <fcntl.h>
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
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

static_assert(static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) >= rtc_base,
              "the RTC block lies above 2 GiB: build with -D_FILE_OFFSET_BITS=64");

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
        syslog(LOG_INFO, "Tickling watchdog. Time remaining was %u\n", remaining);
        *count = watchdog_count;
        sleep(period);
    }
}
