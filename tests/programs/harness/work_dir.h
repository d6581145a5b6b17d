// A private folder for one sandbox's files, removed with everything in it.
// It lies below $TMPDIR, else /tmp: the users that the programs run as must
// reach it, so every folder above it must let anyone pass.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace harness {

class WorkDir {
public:
    WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    ~WorkDir();

    // Empty where the folder could not be made; problem() says why.
    const std::filesystem::path& path() const { return path_; }
    const std::string& problem() const { return problem_; }

private:
    std::filesystem::path path_;
    std::string problem_;
};

// Small file helpers that report failure by their result.
bool write_file(const std::filesystem::path& file, std::string_view content, mode_t mode);
std::string read_file(const std::filesystem::path& file);
bool truncate_file(const std::filesystem::path& file);

}  // namespace harness
