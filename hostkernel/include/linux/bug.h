/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_BUG_H
#define HOST_LINUX_BUG_H

#include <linux/compiler.h>
#include <linux/host_extern.h>

HOST_C_BEGIN
void host_warn(const char *file, int line, const char *cond);
__attribute__((noreturn)) void host_bug(const char *file, int line);
HOST_C_END

/* A warning is recorded in the kernel log; the fixtures fail a test on it. */
#define WARN_ON(cond) ({						\
	int __c = !!(cond);						\
	if (unlikely(__c))						\
		host_warn(__FILE__, __LINE__, #cond);			\
	unlikely(__c);							\
})
#define BUG() host_bug(__FILE__, __LINE__)
#define BUG_ON(cond) do { if (unlikely(cond)) BUG(); } while (0)

#endif
