// Accounting of kernel memory and injected allocation failures.
#pragma once

#include <cstddef>

namespace host {

struct MemoryStats {
    std::size_t allocations = 0;  // successful allocations so far
    std::size_t live_blocks = 0;  // allocated and not yet freed
    std::size_t live_bytes = 0;
};

MemoryStats memory_stats();

// Makes the n-th allocation from now fail (1 is the next one); 0 disarms.
void fail_allocation(std::size_t nth);

}  // namespace host
