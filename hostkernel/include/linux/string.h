/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_STRING_H
#define HOST_LINUX_STRING_H

#include <string.h>
#include <linux/host_extern.h>
#include <linux/types.h>

/* Adds kernel string helpers to the C library's; sysfs_match_string() takes the count from sizeof,
   so it needs a real array, not a pointer. */
HOST_C_BEGIN
char *strnstr(const char *s1, const char *s2, size_t len);
bool sysfs_streq(const char *s1, const char *s2);
int sysfs_match_string_n(const char * const *array, size_t n, const char *str);
HOST_C_END

#define sysfs_match_string(a, s) sysfs_match_string_n(a, sizeof(a) / sizeof((a)[0]), s)

#endif
