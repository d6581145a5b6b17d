// The mean cost of one operation over a batch, on the monotonic clock.
#pragma once

#include <time.h>

#include <cstdint>

// Runs op(i) for i = 0 .. count-1 and returns the mean nanoseconds per
// call, or -1 as soon as one call fails (returns false).
template <typename Op>
std::int64_t mean_ns(long count, Op op)
{
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long i = 0; i < count; ++i) {
        if (!op(i))
            return -1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const std::int64_t total = (std::int64_t{end.tv_sec} - start.tv_sec) * 1000000000 +
                               (std::int64_t{end.tv_nsec} - start.tv_nsec);
    return total / count;
}
