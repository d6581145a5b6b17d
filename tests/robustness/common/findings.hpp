// Problems found by racing tasks, gathered under a lock and judged by the
// test once the tasks are done. Empty reports are no problem; the first
// twenty are kept.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace robustness {

class Findings {
public:
    void add(const std::string& problem)
    {
        if (problem.empty())
            return;
        std::lock_guard lock(mutex_);
        if (problems_.size() < 20)
            problems_.push_back(problem);
    }
    void add(const std::vector<std::string>& problems)
    {
        for (const auto& p : problems)
            add(p);
    }
    std::vector<std::string> all() const
    {
        std::lock_guard lock(mutex_);
        return problems_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> problems_;
};

}  // namespace robustness
