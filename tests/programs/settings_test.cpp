// The runner setting, word by word: blanks split it, double quotes keep a
// word with blanks (a sysroot below a home folder with a blank in it).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scoped_setting.h"
#include "settings.h"

namespace {

struct Words {
    const char* setting;
    std::vector<std::string> words;
};

const Words runners[] = {
    {"", {}},
    {"  qemu-arm-static   -cpu arm926 ", {"qemu-arm-static", "-cpu", "arm926"}},
    {"qemu-arm-static -L \"/home/a user/sysroot\"",
     {"qemu-arm-static", "-L", "/home/a user/sysroot"}},
    {"env \"LD_PRELOAD=/a b/lib.so\" X=1", {"env", "LD_PRELOAD=/a b/lib.so", "X=1"}},
};

TEST(Settings, RunnerWords)
{
    for (const Words& r : runners) {
        const harness::ScopedSetting setting("BSP_PROGRAMS_RUNNER", r.setting);
        EXPECT_EQ(r.words, harness::runner()) << r.setting;
    }
}

}  // namespace
