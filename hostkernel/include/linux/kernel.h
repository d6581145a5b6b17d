/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_KERNEL_H
#define HOST_LINUX_KERNEL_H

#include <stdarg.h>
#include <stdio.h>
#include <linux/bug.h>
#include <linux/compiler.h>
#include <linux/err.h>
#include <linux/host_extern.h>
#include <linux/printk.h>
#include <linux/types.h>

/* Collects general helpers for array sizes, enclosing structures, comparison, number parsing and
   bounded formatting; ARRAY_SIZE needs a real array, since a pointer gives a wrong count. */
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
/* The cast hides type errors: ptr must really point at that member. */
#define container_of(ptr, type, member) \
	((type *)((char *)(ptr) - offsetof(type, member)))

/* For driver code only: the C++ library has names of its own. */
#ifndef __cplusplus
#define min(a, b) ({ __typeof__(a) __a = (a); __typeof__(b) __b = (b); __a < __b ? __a : __b; })
/* The local copies evaluate each argument once, so max(i++, n) increments i once. */
#define max(a, b) ({ __typeof__(a) __a = (a); __typeof__(b) __b = (b); __a > __b ? __a : __b; })
/* Converts both operands before comparing, so min_t(u8, 256, 5) compares 0 with 5 and yields 0. */
#define min_t(type, a, b) ({ type __a = (a); type __b = (b); __a < __b ? __a : __b; })
#define max_t(type, a, b) ({ type __a = (a); type __b = (b); __a > __b ? __a : __b; })
#endif

HOST_C_BEGIN
int __must_check kstrtol(const char *s, unsigned int base, long *res);
int __must_check kstrtoint(const char *s, unsigned int base, int *res);
__printf(3, 4) int scnprintf(char *buf, size_t size, const char *fmt, ...);
int vscnprintf(char *buf, size_t size, const char *fmt, va_list args);
HOST_C_END

#endif
