/*
 * Returns quietly on an empty list, so a check's result can be passed straight in.
 */
#include "verdict.hpp"

#include <cstdio>
#include <cstdlib>

namespace robustness {

void fail_if(const std::vector<std::string>& problems, const char* where)
{
    if (problems.empty())
        return;
    for (const auto& p : problems)
        std::fprintf(stderr, "%s: %s\n", where, p.c_str());
    std::abort();
}

}  // namespace robustness
