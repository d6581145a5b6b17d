// A private folder for one sandbox's files, removed with everything in it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace harness {

class WorkDir {
public:
    WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    ~WorkDir();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Small file helpers that report failure by their result.
bool write_file(const std::filesystem::path& file, std::string_view content, mode_t mode);
std::string read_file(const std::filesystem::path& file);
bool truncate_file(const std::filesystem::path& file);

}  // namespace harness
