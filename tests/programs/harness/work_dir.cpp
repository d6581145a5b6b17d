/*
 * Makes a sandbox's folder and reads and writes small files in it or elsewhere. The constructor
 * checks the whole chain of parent folders before it creates anything, and leaves either path_ or
 * problem_ set. The destructor goes by path_ alone. The file helpers throw no error for a failed
 * call but show it in their result.
 */
#include "work_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "unique_fd.h"

namespace harness {
namespace {

namespace fs = std::filesystem;

// The first folder from `folder` up that not everyone may pass, if any.
std::optional<fs::path> closed_folder(const fs::path& folder)
{
    for (fs::path f = folder;; f = f.parent_path()) {
        struct stat st;
        // A folder that stat cannot reach counts as closed, so a missing one is reported too.
        if (stat(f.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return f;
        // The root is its own parent, which ends the climb; this needs an absolute path.
        if (f == f.parent_path())
            return std::nullopt;
    }
}

}  // namespace

WorkDir::WorkDir()
{
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const fs::path base = fs::absolute(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
    if (const std::optional<fs::path> closed = closed_folder(base)) {
        problem_ = "the sandboxes' folders go below " + base.string() + ", but " +
                   closed->string() +
                   " is missing or closed to other users, whom the programs run as: point TMPDIR "
                   "at a folder that every user may pass through (such as /tmp)";
        return;
    }
    // mkdtemp writes the final name over the X's, so path_ is taken from pattern only after it
    // succeeds.
    std::string pattern = (base / "bsp-programs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        problem_ = "cannot make a folder below " + base.string() + " (" + std::strerror(errno) +
                   "): point TMPDIR at a writable folder that every user may pass through";
        return;
    }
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
    // open's mode is cut by the umask and ignored for a file that exists; fchmod sets it exactly.
    if (!fd || fchmod(fd.get(), mode) != 0)
        return false;
    return write(fd.get(), content.data(), content.size()) == static_cast<ssize_t>(content.size());
}

std::string read_file(const std::filesystem::path& file)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the file is a FIFO. A failed open
    // gives the same empty string as an empty file.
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
