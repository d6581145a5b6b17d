// Where the programs under test and the probe library are, and how to run
// them: from the environment, else the native build.
//
//   BSP_PROGRAMS_DIR     folder holding lifeguard, kicker and ifnudge
//   BSP_PROGRAMS_RUNNER  command put in front of each program, split at
//                        blanks (for example "qemu-arm-static -L /usr/arm-linux-gnueabi");
//                        a word in double quotes may hold blanks
//   BSP_PROGRAMS_PROBE   the preloaded probe library, built for the programs' machine
//   BSP_PROGRAMS_TIMEOUT seconds to wait for any one thing the programs do (default 20)
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace harness {

std::filesystem::path program_path(const std::string& name);
std::vector<std::string> runner();
std::filesystem::path probe_library();
std::chrono::milliseconds patience();

}  // namespace harness
