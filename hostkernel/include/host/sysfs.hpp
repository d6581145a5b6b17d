// sysfs as user space sees it: open, read, write, seek and poll on the
// attribute files of a device, with the kernel's rules for each.
#pragma once

#include <fcntl.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct device;
struct file;

namespace host {

struct SysfsFileNode;

struct ReadResult {
    long ret;          // bytes read, or a negative errno
    std::string data;  // the bytes read
};

// An open file description on one attribute. A file shows once per open
// and hands out that text to later reads, or, if preallocated
// (SYSFS_PREALLOC), shows again on every read. A binary attribute keeps
// no text: each read calls its read callback with the file position and
// the size asked for, and advances the position by what it returned.
class SysfsFile {
public:
    SysfsFile(::device& dev, std::string name, int flags = O_RDWR);
    SysfsFile(const SysfsFile&) = delete;
    SysfsFile& operator=(const SysfsFile&) = delete;
    ~SysfsFile();

    // 0 when the open succeeded, else the negative errno it failed with.
    int open_error() const { return open_error_; }

    // read(2), and pread(2) at pos: the file position stays where it was.
    ReadResult read(std::size_t count = 4096);
    ReadResult pread(long pos, std::size_t count = 4096);
    long write(std::string_view data);
    void seek(long pos);
    long position() const { return pos_; }
    // poll(2) on the file: waits up to timeout_ms (-1: for ever) for a
    // sysfs_notify() since the last read, and returns the revents. A file
    // already removed answers at once; one removed meanwhile does not end
    // the wait, as in kernfs.
    short poll(int timeout_ms);

    using Node = SysfsFileNode;

private:
    long show(std::string& text);
    ReadResult read_at(long& pos, std::size_t count);
    ReadResult read_binary(long& pos, std::size_t count);

    std::shared_ptr<Node> node_;
    ::file* file_ = nullptr;  // the reference this open holds
    int flags_;
    int open_error_ = 0;
    long pos_ = 0;
    bool have_text_ = false;
    std::string text_;
    unsigned long seen_event_ = 0;
};

// `cat`: opens read-only and reads until end of file or an error.
ReadResult sysfs_read(::device& dev, const std::string& name);
// `echo -n`: opens write-only and writes the data in one call.
long sysfs_write(::device& dev, const std::string& name, std::string_view data);

// The attribute files of the device, in creation order, and their modes.
std::vector<std::string> sysfs_files(const ::device& dev);
int sysfs_mode(const ::device& dev, const std::string& name);  // -1 if absent

// Runs on the creating task right after each sysfs_create_group() has made
// its files, before it returns, outside the model's locks: what a task that
// opened the files the moment they appeared would find. Empty clears.
void set_sysfs_group_hook(std::function<void(::device&)> hook);
// Runs on the notifying task at each sysfs_notify(), before any poller
// wakes, outside the model's locks, with the attribute's name. Empty clears.
void set_sysfs_notify_hook(std::function<void(::device&, const std::string&)> hook);

// Makes the next sysfs_create_group() fail with the given negative errno.
void fail_group_creation(int error);
int sysfs_groups_live();
// Open file descriptions not yet released: opens not yet closed, and
// closed ones that a driver still holds with get_file().
int open_files_live();

}  // namespace host
