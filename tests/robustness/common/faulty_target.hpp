// A device on the simulated bus with one transfer made to fail: stands at
// the device's address in its place and passes every other transfer on.
#pragma once

#include <mutex>
#include <span>

#include "host/i2c.hpp"

namespace robustness {

class FaultyTarget : public host::I2cTarget {
public:
    explicit FaultyTarget(host::I2cTarget& inner) : inner_(inner) {}

    // The nth transfer from now (1: the next) fails with error, and never
    // reaches the device; 0 disarms.
    void fail_nth(int nth, int error)
    {
        std::lock_guard lock(mutex_);
        countdown_ = nth;
        error_ = error;
    }
    // Whether the armed failure has happened.
    bool fired() const
    {
        std::lock_guard lock(mutex_);
        return fired_;
    }

    int transfer(std::span<::i2c_msg> msgs) override
    {
        {
            std::lock_guard lock(mutex_);
            if (countdown_ > 0 && --countdown_ == 0) {
                fired_ = true;
                return error_;
            }
        }
        return inner_.transfer(msgs);
    }

private:
    host::I2cTarget& inner_;
    mutable std::mutex mutex_;
    int countdown_ = 0;
    int error_ = 0;
    bool fired_ = false;
};

}  // namespace robustness
