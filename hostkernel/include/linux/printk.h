/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_PRINTK_H
#define HOST_LINUX_PRINTK_H

#include <linux/compiler.h>
#include <linux/host_extern.h>

/* Carries the log level inside the format string: adjacent literals join at compile time, so
   KERN_ERR "x" is the bytes \001, 3 and x. */
#define KERN_SOH "\001"
#define KERN_EMERG KERN_SOH "0"
#define KERN_ALERT KERN_SOH "1"
#define KERN_CRIT KERN_SOH "2"
#define KERN_ERR KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_NOTICE KERN_SOH "5"
#define KERN_INFO KERN_SOH "6"
#define KERN_DEBUG KERN_SOH "7"

#ifndef pr_fmt
/* A source that defines pr_fmt before including this header puts its own prefix on pr_err, pr_warn
   and pr_info. */
#define pr_fmt(fmt) fmt
#endif

HOST_C_BEGIN
__printf(1, 2) int printk(const char *fmt, ...);
HOST_C_END

#define pr_err(fmt, ...) printk(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn(fmt, ...) printk(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info(fmt, ...) printk(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)

#endif
