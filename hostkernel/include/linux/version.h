/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_VERSION_H
#define HOST_LINUX_VERSION_H

#define KERNEL_VERSION(a, b, c) (((a) << 16) + ((b) << 8) + ((c) > 255 ? 255 : (c)))
/* The host layer models the device's kernel. */
#define LINUX_VERSION_CODE KERNEL_VERSION(5, 10, 52)

#endif
