/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_ERRNO_H
#define HOST_LINUX_ERRNO_H

/*
 * Linux's error numbers, from the system's own headers; the C library
 * reaches them through this same name.
 */
#include <asm/errno.h>

#define EPROBE_DEFER 517

#endif
