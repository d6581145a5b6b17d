/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_SLAB_H
#define HOST_LINUX_SLAB_H

#include <linux/host_extern.h>
#include <linux/types.h>

/* Allocates with kernel-style flags; kzalloc() is kmalloc() with the zero bit added, so 0x0cc0
   becomes 0x0dc0. */
#define GFP_KERNEL 0x0cc0u
#define __GFP_ZERO 0x0100u

HOST_C_BEGIN
void *kmalloc(size_t size, gfp_t flags);
void kfree(const void *ptr);
HOST_C_END

static inline void *kzalloc(size_t size, gfp_t flags)
{
	return kmalloc(size, flags | __GFP_ZERO);
}

#endif
