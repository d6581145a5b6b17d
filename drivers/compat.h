/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Differences between the kernel versions these drivers are built for:
 * Linux 5.10, the device's, and Linux 6.1; the checks build both.  Each
 * shim names the version it covers and tests for the feature itself where
 * the compiler can see it.
 */
#ifndef BSP_COMPAT_H
#define BSP_COMPAT_H

#include <linux/i2c.h>

/*
 * Linux 6.1: i2c_driver.remove returns void; up to 6.0 it returns int.
 * No macro announces the change, but the member's type does, so the choice
 * is made on that type rather than on the version number.  Drivers keep
 * the int-returning form and name their remove through I2C_REMOVE(), after
 * DEFINE_I2C_REMOVE() has given it the void-returning wrapper that the
 * newer kernels take.  __builtin_choose_expr() picks one of the two
 * without converting it, and naming both keeps the compiler from calling
 * the other one unused.
 */
#define DEFINE_I2C_REMOVE(fn)						\
static void fn##_void(struct i2c_client *client)			\
{									\
	fn(client);							\
}

#define I2C_REMOVE_RETURNS_VOID						\
	__builtin_types_compatible_p(					\
		typeof(((struct i2c_driver *)NULL)->remove(NULL)), void)

#define I2C_REMOVE(fn)							\
	__builtin_choose_expr(I2C_REMOVE_RETURNS_VOID, fn##_void, fn)

#endif /* BSP_COMPAT_H */
