/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_MOD_DEVICETABLE_H
#define HOST_LINUX_MOD_DEVICETABLE_H

#include <linux/types.h>

/* Match-table entries for device-tree and I2C drivers; readers walk a table until an entry with
   empty strings. */
struct of_device_id {
	char name[32];
	char type[32];
	char compatible[128];
	const void *data;
};

#define I2C_NAME_SIZE 20

struct i2c_device_id {
	char name[I2C_NAME_SIZE];
	kernel_ulong_t driver_data;
};

#endif
