/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_BITFIELD_H
#define HOST_LINUX_BITFIELD_H

#include <linux/bits.h>

/* Moves fields between their place under a mask and bit 0; the mask must be nonzero, because
   __builtin_ctzl(0) is undefined. */
#define FIELD_GET(mask, reg) \
	((__typeof__(mask))(((reg) & (mask)) >> __builtin_ctzl(mask)))
/* Bits of val that don't fit are dropped: FIELD_PREP(0x30, 5) shifts to 0x50 and keeps 0x10. */
#define FIELD_PREP(mask, val) \
	((__typeof__(mask))(((__typeof__(mask))(val) << __builtin_ctzl(mask)) & (mask)))

#endif
