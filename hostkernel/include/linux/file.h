/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_FILE_H
#define HOST_LINUX_FILE_H

#include <linux/fs.h>
#include <linux/host_extern.h>

HOST_C_BEGIN
/* Drops a reference; the last one releases the file. */
void fput(struct file *f);
HOST_C_END

#endif
