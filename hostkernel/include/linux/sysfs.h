/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_SYSFS_H
#define HOST_LINUX_SYSFS_H

#include <linux/compiler.h>
#include <linux/host_extern.h>
#include <linux/types.h>

/* Every sysfs directory is embedded in a device on the host. */
struct kobject {
	const char *name;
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

struct attribute_group {
	const char *name;
	umode_t (*is_visible)(struct kobject *kobj, struct attribute *attr, int n);
	struct attribute **attrs;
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
HOST_C_END

#endif
