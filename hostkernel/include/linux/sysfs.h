/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_SYSFS_H
#define HOST_LINUX_SYSFS_H

#include <linux/compiler.h>
#include <linux/host_extern.h>
#include <linux/types.h>

struct file;
/* A directory or file of sysfs; counted references from sysfs_get_dirent. */
struct kernfs_node;

/* Every sysfs directory is embedded in a device on the host. */
struct kobject {
	const char *name;
	struct kernfs_node *sd;		/* the device's directory */
};

struct attribute {
	const char *name;
	umode_t mode;
};

/*
 * A mode bit, never shown to user space: the open file keeps one page for
 * every read and write, and show runs on every read() call.
 */
#define SYSFS_PREALLOC	010000

/*
 * A file whose read sees the file position and the size asked for: it
 * reads without a text kept per open, straight from the read callback.
 * A size of 0 means no size: no read is cut short.
 */
struct bin_attribute {
	struct attribute attr;
	size_t size;
	ssize_t (*read)(struct file *filp, struct kobject *kobj,
			struct bin_attribute *attr, char *buf, loff_t off,
			size_t count);
	ssize_t (*write)(struct file *filp, struct kobject *kobj,
			 struct bin_attribute *attr, char *buf, loff_t off,
			 size_t count);
};

#define __BIN_ATTR(_name, _mode, _read, _write, _size) {		\
	.attr = { .name = __stringify(_name), .mode = _mode },		\
	.read = _read,							\
	.write = _write,						\
	.size = _size,							\
}

struct attribute_group {
	const char *name;
	umode_t (*is_visible)(struct kobject *kobj, struct attribute *attr, int n);
	struct attribute **attrs;
	struct bin_attribute **bin_attrs;
};

/*
 * Modes as the kernel allows them for sysfs: readable by the user if by
 * anyone, writable by the group only if by the user, never by others.
 */
#define VERIFY_OCTAL_PERMISSIONS(perms)					\
	(BUILD_BUG_ON_ZERO((perms) < 0 || (perms) > 0777) +		\
	 BUILD_BUG_ON_ZERO((((perms) >> 6) & 4) < (((perms) >> 3) & 4)) + \
	 BUILD_BUG_ON_ZERO((((perms) >> 3) & 4) < ((perms) & 4)) +	\
	 BUILD_BUG_ON_ZERO((((perms) >> 6) & 2) < (((perms) >> 3) & 2)) + \
	 BUILD_BUG_ON_ZERO((perms) & 2) +				\
	 (perms))

HOST_C_BEGIN
int __must_check sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp);
void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp);
void sysfs_notify(struct kobject *kobj, const char *dir, const char *attr);
__printf(2, 3) int sysfs_emit(char *buf, const char *fmt, ...);
/*
 * A counted reference to a file of a directory, or NULL.  It outlives the
 * file's removal: a notification through it still wakes the file's
 * pollers, which then find the file gone.
 */
struct kernfs_node *sysfs_get_dirent(struct kernfs_node *parent, const char *name);
void sysfs_notify_dirent(struct kernfs_node *kn);
void sysfs_put(struct kernfs_node *kn);
HOST_C_END

#endif
