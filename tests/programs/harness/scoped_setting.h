// One of the harness's settings (harness/settings.h) changed for as long
// as this lives: the harness reads them anew at every sandbox start.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace harness {

class ScopedSetting {
public:
    ScopedSetting(std::string name, const std::string& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            previous_ = old;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;
    ~ScopedSetting()
    {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace harness
