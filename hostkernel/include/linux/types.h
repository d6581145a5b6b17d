/* SPDX-License-Identifier: GPL-2.0 */
/* Host build: the kernel's fixed-size types over the C library's. */
#ifndef HOST_LINUX_TYPES_H
#define HOST_LINUX_TYPES_H

/* The system's own definitions first: the C library includes this name too. */
#include <asm/types.h>
#include <linux/posix_types.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
typedef unsigned short umode_t;
typedef unsigned int gfp_t;
typedef unsigned long kernel_ulong_t;

#define __iomem
#define __user
#define __must_check __attribute__((warn_unused_result))
#define __printf(a, b) __attribute__((format(printf, a, b)))

#endif
