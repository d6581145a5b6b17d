/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Differences between the kernel versions these drivers are built for:
 * Linux 5.10 on the device, Linux 6.1 for the test builds.
 */
#ifndef BSP_COMPAT_H
#define BSP_COMPAT_H

#include <linux/i2c.h>
#include <linux/version.h>

/*
 * Linux 6.1: i2c_driver.remove returns void.  No macro announces the
 * change, so this one is keyed on the version.  Drivers keep the 5.10
 * form, returning int, and name their remove through I2C_REMOVE().
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 1, 0)
#define DEFINE_I2C_REMOVE(fn)						\
static void fn##_void(struct i2c_client *client)			\
{									\
	fn(client);							\
}
#define I2C_REMOVE(fn) fn##_void
#else
#define DEFINE_I2C_REMOVE(fn)
#define I2C_REMOVE(fn) fn
#endif

#endif /* BSP_COMPAT_H */
