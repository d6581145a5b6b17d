// sysfs attribute files: creation and removal by drivers, open, read,
// write, seek and poll by user space, with the kernel's rules for each.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

extern "C" {
#include <linux/device.h>
#include <linux/errno.h>
#include <linux/file.h>
#include <linux/sysfs.h>
}

#include "host/sysfs.hpp"
#include "internal.hpp"
#include "sleepers.hpp"
#include "sysfs_page.hpp"

// Models sysfs in user space: drivers create and remove groups of attributes, and a SysfsFile
// opens, reads, writes, seeks and polls the files. sysfs_mutex guards the lists of files and
// groups, a node's own mutex guards its active count, removed flag and event number, and
// files_mutex guards the open file descriptions. An open SysfsFile shares ownership of its node,
// which therefore outlives its group. Show, store and binary read callbacks run between
// get_active() and put_active() with none of these locks held. Removal unlists nodes under
// sysfs_mutex first and drains them after letting it go.
struct host::SysfsFileNode {
    std::string name;
    umode_t mode;   // as user space sees it
    bool prealloc;  // SYSFS_PREALLOC: show runs on every read() call
    device_attribute* attr;          // a text attribute, or
    bin_attribute* battr = nullptr;  // a binary one
    ::device* dev;
    const attribute_group* group;

    std::mutex mutex;
    std::condition_variable changed;
    int active = 0;  // handlers running
    bool removed = false;
    // Goes up by one per notification. A SysfsFile compares it with the number it last saw, so
    // poll keeps reporting a change until a read catches up.
    unsigned long event = 0;

    // An active reference, as kernfs takes one around each handler: none
    // can be had once the file is being removed.
    bool get_active()
    {
        // Test and increment share one hold of the lock under which drain() sets removed: a
        // handler is either counted in time and waited for, or refused.
        std::lock_guard lock(mutex);
        if (removed)
            return false;
        ++active;
        return true;
    }

    void put_active()
    {
        {
            std::lock_guard lock(mutex);
            --active;
        }
        // Pollers sleep on the same condition variable as drain(). Waking just one task could pick
        // a poller, whose condition still fails, and leave drain() asleep.
        changed.notify_all();
    }

    // Waits for running handlers; afterwards none starts.
    void drain()
    {
        std::unique_lock lock(mutex);
        // Set before the wait, so that no new handler can keep the count from reaching zero. A
        // handler must not drain its own node: it would wait for the reference it holds itself.
        removed = true;
        if (active) {
            // The site's count rises while the node's mutex is still held. A thread that sees the
            // count and then takes that mutex finds this task already waiting.
            Asleep asleep(SleepSite::sysfs_drain);
            changed.wait(lock, [this] { return active == 0; });
        }
        changed.notify_all();
    }
};

// An open file description: one reference for the open itself, one for
// each get_file().
struct file {
    long count = 1;
};

namespace host {

using Node = SysfsFile::Node;

struct SysfsDir {
    std::vector<std::shared_ptr<Node>> files;
    // Groups are told apart by address, both for duplicates and for removal, so a driver must
    // remove a group with the pointer it created it with.
    std::vector<const attribute_group*> groups;
};

namespace {

std::mutex sysfs_mutex;
// A one-shot error: the next group creation returns it and sets it back to 0.
int group_failure = 0;
int groups_live = 0;
// The references sysfs_get_dirent() handed out, until sysfs_put().
std::map<const kernfs_node*, std::unique_ptr<kernfs_node>> dirents;

// Every open file description not yet released, and the references that
// drivers took with get_file() and have not put.
std::mutex files_mutex;
// Keyed by address, so that a pointer to a released file can be looked up and found missing
// without being dereferenced.
std::map<const ::file*, std::unique_ptr<::file>> files_live;
int file_refs_taken = 0;

::file* open_file()
{
    std::lock_guard lock(files_mutex);
    auto f = std::make_unique<::file>();
    ::file* raw = f.get();
    files_live.emplace(raw, std::move(f));
    return raw;
}

// Drops one reference; the last releases the file.
void put_file(::file* f, const char* who)
{
    std::lock_guard lock(files_mutex);
    auto it = files_live.find(f);
    if (it == files_live.end())
        fail_loudly(std::string(who) + " of a file already released");
    if (--it->second->count == 0)
        files_live.erase(it);
}
// Per thread, because show handlers of several readers may run at once, each with a page of its
// own.
thread_local const char* current_show_page = nullptr;

constexpr umode_t allowed_modes = 0664;

TestHook<::device&> group_hook;
TestHook<::device&, const std::string&> notify_hook;

// The caller holds sysfs_mutex. A device without a directory simply has no such file; the lookup
// does not create one.
std::shared_ptr<Node> find_node(const ::device& dev, const std::string& name)
{
    const host_device& h = host_of(dev);
    if (!h.sysfs)
        return nullptr;
    for (const auto& node : h.sysfs->files) {
        if (node->name == name)
            return node;
    }
    return nullptr;
}

::device& device_of(kobject* kobj)
{
    // Valid just for a kobject embedded in a device, since the address is computed back from the
    // member.
    return *container_of(kobj, ::device, kobj);
}

void remove_group_nodes(SysfsDir& dir, const attribute_group* grp,
                        std::vector<std::shared_ptr<Node>>& removed)
{
    // The partition is stable, so the files that stay keep their order of creation. The group's
    // nodes are handed to the caller, who drains them once sysfs_mutex is released.
    auto split = std::stable_partition(dir.files.begin(), dir.files.end(),
                                       [grp](const auto& n) { return n->group != grp; });
    removed.assign(split, dir.files.end());
    dir.files.erase(split, dir.files.end());
}

}  // namespace

bool is_current_show_page(const char* buf)
{
    // Outside a show handler current_show_page is null, so without the first test a null buf would
    // match. The start of the page matches, an address further into it does not.
    return buf && buf == current_show_page;
}

// Creates the directory on first use. It takes no lock itself; the callers here hold sysfs_mutex.
SysfsDir& sysfs_dir(::device& dev)
{
    host_device& h = host_of(dev);
    if (!h.sysfs)
        h.sysfs = std::make_shared<SysfsDir>();
    return *h.sysfs;
}

std::size_t sysfs_group_count(::device& dev)
{
    std::lock_guard lock(sysfs_mutex);
    const host_device& h = host_of(dev);
    return h.sysfs ? h.sysfs->groups.size() : 0;
}

void sysfs_drop_dir(::device& dev)
{
    std::shared_ptr<SysfsDir> dir;
    {
        std::lock_guard lock(sysfs_mutex);
        host_device& h = host_of(dev);
        // Moving the pointer out detaches the directory at once: lookups during the drain below
        // find nothing, and a second call returns early.
        dir = std::move(h.sysfs);
        if (!dir)
            return;
        // Groups that go with their device are taken off the count too, so
        // collect_sysfs_problems() does not report them.
        groups_live -= static_cast<int>(dir->groups.size());
    }
    for (auto& node : dir->files)
        node->drain();
}

SysfsFile::SysfsFile(::device& dev, std::string name, int flags) : flags_(flags)
{
    std::lock_guard lock(sysfs_mutex);
    node_ = find_node(dev, name);
    if (!node_) {
        open_error_ = -ENOENT;
        return;
    }
    const int acc = flags & O_ACCMODE;
    const bool wants_read = acc == O_RDONLY || acc == O_RDWR;
    const bool wants_write = acc == O_WRONLY || acc == O_RDWR;
    // kernfs refuses by the file's mode, whoever the opener is.
    if ((wants_read && !(node_->mode & 0444)) || (wants_write && !(node_->mode & 0222))) {
        open_error_ = -EACCES;
        // Without a node, later reads and writes return -EBADF and poll returns POLLNVAL. A file
        // of mode 0444 opened O_RDWR ends here, as its write half is refused.
        node_.reset();
        return;
    }
    std::lock_guard node_lock(node_->mutex);
    // Notifications from before the open do not count as news for this file. The locks nest as
    // sysfs_mutex, the node's mutex, then files_mutex inside open_file(); keep that order.
    seen_event_ = node_->event;
    file_ = open_file();
}

// close(2): the open's own reference goes; one a driver holds keeps the
// file description alive.
SysfsFile::~SysfsFile()
{
    if (file_)
        put_file(file_, "close");
}

// Runs the show handler into a fresh page, as kernfs does for one read.
long SysfsFile::show(std::string& text)
{
    if (!node_->get_active())
        return -ENODEV;
    std::vector<char> page(sysfs_page_size, '\0');
    {
        std::lock_guard lock(node_->mutex);
        // Noted before the handler runs: a notification that arrives during show may concern a
        // value already formatted, and the next poll must still report it. Noted afterwards, it
        // would be lost.
        seen_event_ = node_->event;
    }
    // What the reader gets when the attribute has no show handler.
    long ret = -EIO;
    if (node_->attr->show) {
        current_show_page = page.data();
        ret = node_->attr->show(node_->dev, node_->attr, page.data());
        current_show_page = nullptr;
    }
    node_->put_active();
    if (ret < 0)
        return ret;
    // The last byte of the page is kept for the terminator, so a handler that returns 4096 or more
    // is logged and its text cut to 4095 bytes.
    if (ret >= static_cast<long>(sysfs_page_size)) {
        record_log(LogLevel::err, nullptr, "fill_read_buffer: show returned bad count\n");
        ret = sysfs_page_size - 1;
    }
    text.assign(page.data(), static_cast<std::size_t>(ret));
    return ret;
}

ReadResult SysfsFile::read(std::size_t count)
{
    return read_at(pos_, count);
}

ReadResult SysfsFile::pread(long pos, std::size_t count)
{
    if (pos < 0)
        return {-EINVAL, {}};
    // pos is this call's own copy: read_at() advances it and the file position pos_ stays where it
    // was.
    return read_at(pos, count);
}

// A read of a binary attribute: one call of its read callback with at most
// a page, cut to the attribute's size if it has one, under the file's own
// lock (kernfs calls a file's handlers one at a time per open).
ReadResult SysfsFile::read_binary(long& pos, std::size_t count)
{
    count = std::min(count, sysfs_page_size);
    const auto size = static_cast<long>(node_->battr->size);
    // A size of 0 means no known end, and the callback itself ends the data by returning 0. With
    // size 5000, position 4090 and a request of 8192, count is first cut to 4096 and then to the
    // 910 bytes left.
    if (size) {
        if (pos >= size)
            return {0, {}};
        count = std::min(count, static_cast<std::size_t>(size - pos));
    }
    if (count == 0)
        return {0, {}};
    if (!node_->get_active())
        return {-ENODEV, {}};
    {
        std::lock_guard lock(node_->mutex);
        seen_event_ = node_->event;
    }
    std::vector<char> buf(count, '\0');
    long ret = -EIO;
    if (node_->battr->read)
        ret = node_->battr->read(file_, &node_->dev->kobj, node_->battr, buf.data(), pos,
                                 count);
    node_->put_active();
    if (ret < 0)
        return {ret, {}};
    // buf has room for count bytes, so a larger result cannot be copied out of it.
    if (ret > static_cast<long>(count))
        fail_loudly("binary attribute " + node_->name + " read more than it was asked for");
    pos += ret;
    return {ret, std::string(buf.data(), static_cast<std::size_t>(ret))};
}

ReadResult SysfsFile::read_at(long& pos_ref, std::size_t count)
{
    const int acc = flags_ & O_ACCMODE;
    if (!node_ || acc == O_WRONLY)
        return {-EBADF, {}};
    if (node_->battr)
        return read_binary(pos_ref, count);
    // A preallocated file keeps no text between reads: each one shows
    // afresh and returns that text from the file position on, so a reader
    // that takes the text in pieces may join the pieces of two shows.
    if (node_->prealloc || !have_text_) {
        // A failed show leaves have_text_ as it was, so the next read runs the handler again
        // instead of returning old text.
        if (const long ret = show(text_); ret < 0)
            return {ret, {}};
        have_text_ = !node_->prealloc;
    }
    // Both limits keep substr() in range. With 10 bytes of text, position 4 and a count of 100, n
    // is 6 and the position becomes 10; the next read returns 0, the end of the file.
    const std::size_t pos = std::min(static_cast<std::size_t>(pos_ref), text_.size());
    const std::size_t n = std::min(count, text_.size() - pos);
    pos_ref = static_cast<long>(pos + n);
    return {static_cast<long>(n), text_.substr(pos, n)};
}

long SysfsFile::write(std::string_view data)
{
    const int acc = flags_ & O_ACCMODE;
    if (!node_ || acc == O_RDONLY)
        return -EBADF;
    if (node_->battr)
        fail_loudly("writes to binary attributes are not modelled");
    // One call passes on at most a page: of 5000 bytes the store sees 4096, and its return value
    // tells the caller how far it got.
    const std::size_t len = std::min(data.size(), sysfs_page_size);
    // A zero-length write never reaches the store.
    if (len == 0)
        return 0;
    if (!node_->get_active())
        return -ENODEV;
    std::vector<char> buf(data.begin(), data.begin() + static_cast<long>(len));
    // The store gets a terminated string, but len leaves the terminator out: for "12\n" the buffer
    // has 4 bytes and len is 3.
    buf.push_back('\0');
    long ret = -EIO;
    if (node_->attr->store)
        ret = node_->attr->store(node_->dev, node_->attr, buf.data(), len);
    node_->put_active();
    if (ret > 0)
        pos_ += ret;
    return ret;
}

void SysfsFile::seek(long pos)
{
    pos_ = pos;
    // Dropping the text makes the next read run show again, even at the same position. A reader of
    // an ordinary attribute seeks to 0 to get a new value through the same open file.
    have_text_ = false;
    text_.clear();
}

short SysfsFile::poll(int timeout_ms)
{
    constexpr short default_mask = POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM;
    if (!node_)
        return POLLNVAL;
    std::unique_lock lock(node_->mutex);
    // kernfs answers a poll of a removed file at once, but its removal wakes
    // no task already asleep in poll: that one sleeps on to its timeout.
    auto notified = [this] { return node_->event != seen_event_; };
    auto ready = [&] { return node_->removed || notified(); };
    // Tested before sleeping, so that a poll with an answer at hand is not counted as asleep at
    // its site.
    if (!ready()) {
        Asleep asleep(SleepSite::sysfs_poll);
        // A negative timeout waits without limit, as in poll(2); 0 checks once and returns.
        if (timeout_ms < 0)
            node_->changed.wait(lock, notified);
        else
            node_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), notified);
    }
    // Asked again after the sleep: a file removed meanwhile reports POLLERR and POLLPRI at the
    // timeout even if no notification came.
    return ready() ? default_mask | POLLERR | POLLPRI : default_mask;
}

ReadResult sysfs_read(::device& dev, const std::string& name)
{
    SysfsFile file(dev, name, O_RDONLY);
    if (file.open_error())
        return {file.open_error(), {}};
    ReadResult all{0, {}};
    // Reads on until a read returns 0, as cat does. A preallocated attribute therefore runs its
    // show at least twice, the last time just to find the end. An error part way discards the text
    // gathered so far.
    for (;;) {
        ReadResult r = file.read(sysfs_page_size);
        if (r.ret < 0)
            return r;
        if (r.ret == 0)
            return all;
        all.ret += r.ret;
        all.data += r.data;
    }
}

long sysfs_write(::device& dev, const std::string& name, std::string_view data)
{
    SysfsFile file(dev, name, O_WRONLY);
    if (file.open_error())
        return file.open_error();
    return file.write(data);
}

std::vector<std::string> sysfs_files(const ::device& dev)
{
    std::lock_guard lock(sysfs_mutex);
    std::vector<std::string> names;
    const host_device& h = host_of(dev);
    if (h.sysfs) {
        for (const auto& node : h.sysfs->files)
            names.push_back(node->name);
    }
    return names;
}

int sysfs_mode(const ::device& dev, const std::string& name)
{
    std::lock_guard lock(sysfs_mutex);
    auto node = find_node(dev, name);
    // The mode holds permission bits alone, since creation masks it with 0777; -1 stands for a
    // missing file.
    return node ? node->mode : -1;
}

void fail_group_creation(int error)
{
    std::lock_guard lock(sysfs_mutex);
    group_failure = error;
}

int sysfs_groups_live()
{
    std::lock_guard lock(sysfs_mutex);
    return groups_live;
}

int open_files_live()
{
    std::lock_guard lock(files_mutex);
    return static_cast<int>(files_live.size());
}

void set_sysfs_group_hook(std::function<void(::device&)> hook)
{
    group_hook.set(std::move(hook));
}

void set_sysfs_notify_hook(std::function<void(::device&, const std::string&)> hook)
{
    notify_hook.set(std::move(hook));
}

void reset_sysfs()
{
    set_sysfs_group_hook(nullptr);
    set_sysfs_notify_hook(nullptr);
    {
        std::lock_guard lock(sysfs_mutex);
        group_failure = 0;
        groups_live = 0;
        dirents.clear();
    }
    std::lock_guard lock(files_mutex);
    // files_live is left alone: a SysfsFile still open looks its entry up when it closes, and
    // put_file() fails on a missing one.
    file_refs_taken = 0;
}

void collect_sysfs_problems(std::vector<std::string>& out)
{
    {
        std::lock_guard lock(sysfs_mutex);
        if (groups_live)
            out.push_back(std::to_string(groups_live) + " attribute group(s) never removed");
        if (!dirents.empty())
            out.push_back(std::to_string(dirents.size()) +
                          " sysfs_get_dirent() reference(s) never put");
    }
    std::lock_guard lock(files_mutex);
    if (file_refs_taken)
        out.push_back(std::to_string(file_refs_taken) + " get_file() reference(s) never put");
}

}  // namespace host

using host::sysfs_mutex;

namespace {

int create_group_locked(struct kobject* kobj, const struct attribute_group* grp)
{
    ::device& dev = host::device_of(kobj);
    std::lock_guard lock(sysfs_mutex);
    // Consumed before anything is touched, so the failed call leaves no file or group behind and a
    // retry can succeed.
    if (host::group_failure) {
        const int err = host::group_failure;
        host::group_failure = 0;
        return err;
    }
    if (grp->name)
        host::fail_loudly("named attribute groups are not modelled");
    host::SysfsDir& dir = host::sysfs_dir(dev);
    if (std::find(dir.groups.begin(), dir.groups.end(), grp) != dir.groups.end())
        return -EEXIST;
    std::vector<std::shared_ptr<host::Node>> added;
    // One file; false (and nothing added by this group left) on a duplicate.
    auto add = [&](attribute* attr, umode_t mode, device_attribute* dattr,
                   bin_attribute* battr) {
        // Wrong permissions warn but do not fail the creation: a mode of 0755 goes on as 0644.
        if (mode & ~(SYSFS_PREALLOC | host::allowed_modes)) {
            host_warn(__FILE__, __LINE__, "attribute with invalid permissions");
            mode &= SYSFS_PREALLOC | host::allowed_modes;
        }
        // Names must be unique across all groups of the device, as they share one directory.
        if (host::find_node(dev, attr->name)) {
            host::record_log(host::LogLevel::err, nullptr,
                             std::string("sysfs: cannot create duplicate filename '") +
                                 attr->name + "'\n");
            // Undoes just this group's files. They need no drain: sysfs_mutex has been held since
            // they were added, so nobody can have opened them.
            for (auto& n : added)
                dir.files.erase(std::find(dir.files.begin(), dir.files.end(), n));
            return false;
        }
        auto node = std::make_shared<host::Node>();
        node->name = attr->name;
        node->mode = mode & 0777;
        node->prealloc = mode & SYSFS_PREALLOC;
        node->attr = dattr;
        node->battr = battr;
        node->dev = &dev;
        node->group = grp;
        dir.files.push_back(node);
        added.push_back(node);
        return true;
    };
    for (int i = 0; grp->attrs && grp->attrs[i]; ++i) {
        attribute* attr = grp->attrs[i];
        umode_t mode = attr->mode;
        if (grp->is_visible) {
            // The result replaces the attribute's own mode altogether, SYSFS_PREALLOC included,
            // and 0 hides the file. The callback runs under sysfs_mutex, so it must not call
            // functions here that take that lock. i counts hidden attributes too.
            mode = grp->is_visible(kobj, attr, i);
            if (!mode)
                continue;
        }
        if (!add(attr, mode, container_of(attr, device_attribute, attr), nullptr))
            return -EEXIST;
    }
    for (int i = 0; grp->bin_attrs && grp->bin_attrs[i]; ++i) {
        bin_attribute* battr = grp->bin_attrs[i];
        // The kernel would take its own mode bits for a binary file.
        if (battr->attr.mode & SYSFS_PREALLOC)
            host::fail_loudly("a preallocated binary attribute");
        if (!add(&battr->attr, battr->attr.mode, nullptr, battr))
            return -EEXIST;
    }
    // Listed after its files all exist. A group whose attributes are all hidden is listed as well,
    // and has to be removed like any other.
    dir.groups.push_back(grp);
    ++host::groups_live;
    return 0;
}

}  // namespace

extern "C" int sysfs_create_group(struct kobject* kobj, const struct attribute_group* grp)
{
    const int ret = create_group_locked(kobj, grp);
    // Runs after sysfs_mutex is released, so the hook may open the new files at once, before the
    // driver's call returns.
    if (ret == 0)
        host::group_hook.run(host::device_of(kobj));
    return ret;
}

extern "C" void sysfs_remove_group(struct kobject* kobj, const struct attribute_group* grp)
{
    ::device& dev = host::device_of(kobj);
    std::vector<std::shared_ptr<host::Node>> removed;
    {
        std::lock_guard lock(sysfs_mutex);
        host::SysfsDir& dir = host::sysfs_dir(dev);
        auto it = std::find(dir.groups.begin(), dir.groups.end(), grp);
        if (it == dir.groups.end()) {
            host_warn(__FILE__, __LINE__, "sysfs group not found for kobject");
            return;
        }
        dir.groups.erase(it);
        --host::groups_live;
        // From here on an open gets -ENOENT, while a file opened earlier gets -ENODEV from its
        // handlers once drain() has marked the node.
        host::remove_group_nodes(dir, grp, removed);
    }
    // Outside the lock: a running handler may itself touch sysfs.
    for (auto& node : removed)
        node->drain();
}

namespace host {
namespace {

// kernfs_notify(): every poller of the file wakes, removed or not.
void notify_node(Node& node)
{
    {
        // Raised under the lock the poller holds while it checks, so the change cannot slip in
        // between its check and its sleep.
        std::lock_guard lock(node.mutex);
        ++node.event;
    }
    node.changed.notify_all();
}

}  // namespace
}  // namespace host

extern "C" void sysfs_notify(struct kobject* kobj, const char* dir, const char* attr)
{
    if (dir)
        host::fail_loudly("sysfs_notify on a subdirectory is not modelled");
    std::shared_ptr<host::Node> node;
    {
        std::lock_guard lock(sysfs_mutex);
        node = host::find_node(host::device_of(kobj), attr);
    }
    // The hook runs between lookup and wake-up, and also when no such file exists. If it removes
    // the file, node still keeps the old one alive and its pollers are notified.
    host::notify_hook.run(host::device_of(kobj), attr);
    if (node)
        host::notify_node(*node);
}

extern "C" struct kernfs_node* sysfs_get_dirent(struct kernfs_node* parent, const char* name)
{
    if (!parent || !parent->dir)
        host::fail_loudly("sysfs_get_dirent below a file or nothing");
    std::lock_guard lock(sysfs_mutex);
    auto node = host::find_node(*parent->dir, name);
    if (!node)
        return nullptr;
    auto kn = std::make_unique<kernfs_node>();
    // The reference shares ownership of the node, so it can still be notified after the group is
    // removed. Each call makes a separate reference with its own sysfs_put().
    kn->file = std::move(node);
    kernfs_node* raw = kn.get();
    host::dirents.emplace(raw, std::move(kn));
    return raw;
}

extern "C" void sysfs_notify_dirent(struct kernfs_node* kn)
{
    if (!kn || !kn->file)
        host::fail_loudly("sysfs_notify_dirent on a node that is not a file");
    host::notify_node(*kn->file);
}

extern "C" void sysfs_put(struct kernfs_node* kn)
{
    if (!kn)
        return;
    std::lock_guard lock(host::sysfs_mutex);
    // Erasing the entry also frees kn, so the caller must not use it afterwards.
    if (!host::dirents.erase(kn))
        host::fail_loudly("sysfs_put of a node that was not got, or put twice");
}

extern "C" struct file* get_file(struct file* f)
{
    std::lock_guard lock(host::files_mutex);
    auto it = host::files_live.find(f);
    if (it == host::files_live.end())
        host::fail_loudly("get_file of a file already released");
    ++it->second->count;
    // Counted over all files, apart from the file's own count, so that leftover driver references
    // can be reported separately from opens.
    ++host::file_refs_taken;
    return f;
}

extern "C" void fput(struct file* f)
{
    {
        std::lock_guard lock(host::files_mutex);
        if (host::file_refs_taken == 0)
            host::fail_loudly("fput without a get_file");
        --host::file_refs_taken;
    }
    // Called after the lock above is released, because put_file() takes files_mutex itself. If the
    // opener has already closed, this may be the last reference and free the file.
    host::put_file(f, "fput");
}
