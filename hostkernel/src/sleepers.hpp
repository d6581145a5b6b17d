// Marks the calling task asleep at a site while it waits there.
#pragma once

#include "host/sleepers.hpp"

namespace host {

class Asleep {
public:
    explicit Asleep(SleepSite site);
    Asleep(const Asleep&) = delete;
    Asleep& operator=(const Asleep&) = delete;
    ~Asleep();

private:
    SleepSite site_;
};

}  // namespace host
