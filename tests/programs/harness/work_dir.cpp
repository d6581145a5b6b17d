#include "work_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "unique_fd.h"

namespace harness {

WorkDir::WorkDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "bsp-programs-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

WorkDir::~WorkDir()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

bool write_file(const std::filesystem::path& file, std::string_view content, mode_t mode)
{
    const UniqueFd fd(
        open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd || fchmod(fd.get(), mode) != 0)
        return false;
    return write(fd.get(), content.data(), content.size()) == static_cast<ssize_t>(content.size());
}

std::string read_file(const std::filesystem::path& file)
{
    const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::string content;
    char chunk[4096];
    ssize_t got;
    while (fd && (got = read(fd.get(), chunk, sizeof(chunk))) > 0)
        content.append(chunk, static_cast<std::size_t>(got));
    return content;
}

bool truncate_file(const std::filesystem::path& file)
{
    return truncate(file.c_str(), 0) == 0;
}

}  // namespace harness
