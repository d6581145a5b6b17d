/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_FS_H
#define HOST_LINUX_FS_H

#include <linux/host_extern.h>

/* An open file description; the host counts its references. */
struct file;

HOST_C_BEGIN
/* Another reference: the file stays open until it is put (fput). */
struct file *get_file(struct file *f);
HOST_C_END

#endif
