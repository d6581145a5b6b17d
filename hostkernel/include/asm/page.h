/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_ASM_PAGE_H
#define HOST_ASM_PAGE_H

/* Sets the page size to 1UL << 12, or 4096 bytes. */
#define PAGE_SHIFT 12
#define PAGE_SIZE (1UL << PAGE_SHIFT)

#endif
