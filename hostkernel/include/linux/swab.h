/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_SWAB_H
#define HOST_LINUX_SWAB_H

#include <linux/types.h>

/* Swaps the two bytes; the cast drops the promoted high bits: 0x1234 becomes 0x3412. */
static inline u16 swab16(u16 x)
{
	return (u16)((x << 8) | (x >> 8));
}

#endif
