/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_OVERFLOW_H
#define HOST_LINUX_OVERFLOW_H

#include <linux/types.h>

/* Sizes a struct with trailing elements: 8 + 4 * 3 = 20 bytes. */
#define struct_size(p, member, count) \
	(sizeof(*(p)) + sizeof(*(p)->member) * (size_t)(count))

#endif
