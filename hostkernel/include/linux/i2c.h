/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_I2C_H
#define HOST_LINUX_I2C_H

#include <linux/device.h>
#include <linux/host_extern.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/types.h>

/* Defines what an I2C driver sees of the bus: capability bits, messages, adapters, clients and the
   calls that transfer data. A driver registers an i2c_driver, its probe receives an i2c_client,
   and the client's adapter pointer is what a capability check takes. Private data stored on the
   client lives in the embedded device, so attribute callbacks that get only the device can reach
   the same pointer. */
#define I2C_M_RD 0x0001
#define I2C_M_DMA_SAFE 0x0200

#define I2C_FUNC_I2C 0x00000001
#define I2C_FUNC_SMBUS_READ_BYTE 0x00020000
#define I2C_FUNC_SMBUS_WRITE_BYTE 0x00040000
#define I2C_FUNC_SMBUS_READ_BYTE_DATA 0x00080000
#define I2C_FUNC_SMBUS_WRITE_BYTE_DATA 0x00100000
#define I2C_FUNC_SMBUS_READ_WORD_DATA 0x00200000
#define I2C_FUNC_SMBUS_WRITE_WORD_DATA 0x00400000
#define I2C_FUNC_SMBUS_READ_I2C_BLOCK 0x04000000
#define I2C_FUNC_SMBUS_WRITE_I2C_BLOCK 0x08000000
#define I2C_FUNC_SMBUS_BYTE (I2C_FUNC_SMBUS_READ_BYTE | I2C_FUNC_SMBUS_WRITE_BYTE)
#define I2C_FUNC_SMBUS_BYTE_DATA \
	(I2C_FUNC_SMBUS_READ_BYTE_DATA | I2C_FUNC_SMBUS_WRITE_BYTE_DATA)
#define I2C_FUNC_SMBUS_WORD_DATA \
	(I2C_FUNC_SMBUS_READ_WORD_DATA | I2C_FUNC_SMBUS_WRITE_WORD_DATA)
#define I2C_FUNC_SMBUS_I2C_BLOCK \
	(I2C_FUNC_SMBUS_READ_I2C_BLOCK | I2C_FUNC_SMBUS_WRITE_I2C_BLOCK)

struct i2c_msg {
	u16 addr;
	u16 flags;
	/* Sixteen bits wide, so one message carries at most 65535 bytes. */
	u16 len;
	u8 *buf;
};

struct host_i2c_bus;

struct i2c_adapter {
	struct device dev;
	int nr;
	char name[48];
	struct host_i2c_bus *host;
};

struct i2c_client {
	unsigned short flags;
	unsigned short addr;
	char name[I2C_NAME_SIZE];
	struct i2c_adapter *adapter;
	/* Embedded so that to_i2c_client() can turn a struct device back into its client; it must not
	   become a pointer. */
	struct device dev;
};

struct i2c_driver {
	int (*probe)(struct i2c_client *client, const struct i2c_device_id *id);
	int (*remove)(struct i2c_client *client);
	struct device_driver driver;
	const struct i2c_device_id *id_table;
};

#define to_i2c_client(d) container_of((d), struct i2c_client, dev)

HOST_C_BEGIN
int i2c_register_driver(struct module *owner, struct i2c_driver *driver);
void i2c_del_driver(struct i2c_driver *driver);
u32 i2c_get_functionality(struct i2c_adapter *adap);
/* The s32 result leaves room for a negative errno beside a byte of 0 to 255, so test the sign
   before narrowing to u8. */
s32 i2c_smbus_read_byte(const struct i2c_client *client);
s32 i2c_smbus_write_byte(const struct i2c_client *client, u8 value);
s32 i2c_smbus_read_byte_data(const struct i2c_client *client, u8 command);
s32 i2c_smbus_write_byte_data(const struct i2c_client *client, u8 command, u8 value);
s32 i2c_smbus_read_word_data(const struct i2c_client *client, u8 command);
int i2c_transfer_buffer_flags(const struct i2c_client *client, char *buf,
			      int count, u16 flags);
HOST_C_END

static inline bool i2c_check_functionality(struct i2c_adapter *adap, u32 func)
{
	/* Every requested bit must be present: asking for I2C_FUNC_SMBUS_BYTE (0x60000) on an adapter
	   with just 0x20000 gives false. */
	return (func & i2c_get_functionality(adap)) == func;
}

static inline void *i2c_get_clientdata(const struct i2c_client *client)
{
	return dev_get_drvdata(&client->dev);
}

static inline void i2c_set_clientdata(struct i2c_client *client, void *data)
{
	/* Shares the one driver_data slot with dev_set_drvdata(), so a later call to either replaces
	   the pointer. */
	dev_set_drvdata(&client->dev, data);
}

/* A macro, so that THIS_MODULE expands in the driver's own source and names that module as owner. */
#define i2c_add_driver(driver) i2c_register_driver(THIS_MODULE, driver)

#define module_i2c_driver(__i2c_driver) \
	module_driver(__i2c_driver, i2c_add_driver, i2c_del_driver)

#endif
