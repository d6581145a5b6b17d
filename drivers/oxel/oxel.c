// SPDX-License-Identifier: GPL-2.0
/*
 * Oxel control microcontroller.
 *
 * The microcontroller takes one-byte commands over SMBus.  A query is a
 * Send Byte of the command and, 1 ms later, a separate Receive Byte whose
 * answer belongs to the command received last; a setting is one Write
 * Byte of command and value.  Since anything sent between a query's
 * command and its answer would change what the answer means, a query
 * holds the device's lock from command to answer, and settings take the
 * same lock.
 *
 * When the microcontroller does not answer at probe, one low pulse on its
 * external_ctrl_tx line resets it.  Logical 1 is the line's resting level.
 */

#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/gpio/consumer.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include "../compat.h"

#define OXEL_CMD_VERSION	0x00
#define OXEL_CMD_MODE		0x01
#define OXEL_CMD_LED_MODE	0x10
#define OXEL_CMD_POWER		0x20
#define OXEL_CMD_POWER_STATE	0x21
#define OXEL_CMD_BOOT_FAILURES	0x22

#define OXEL_FUNCTIONALITY	(I2C_FUNC_SMBUS_BYTE_DATA |		\
				 I2C_FUNC_SMBUS_WORD_DATA |		\
				 I2C_FUNC_SMBUS_I2C_BLOCK)

struct oxel_data {
	struct i2c_client *client;
	struct gpio_desc *external_ctrl_tx;	/* NULL when absent */
	u8 reset_active_low;
	struct mutex lock;		/* owns the device for one exchange */
};

/* A query command and the messages for its two failing steps. */
struct oxel_query {
	u8 command;
	const char *write_failed;
	const char *read_failed;	/* NULL: the caller reports */
};

static const struct oxel_query oxel_version_query = {
	OXEL_CMD_VERSION,
	"Unable to write version command byte",
	"Unable to read device version",
};

static const struct oxel_query oxel_mode_query = {
	OXEL_CMD_MODE,
	"Unable to write mode command byte",
	"Unable to read device mode",
};

/* The probe's contact test judges the answer and reports no failed read. */
static const struct oxel_query oxel_mode_test = {
	OXEL_CMD_MODE,
	"Unable to write mode command byte",
	NULL,
};

static const struct oxel_query oxel_power_state_query = {
	OXEL_CMD_POWER_STATE,
	"Unable to write power_state command byte",
	"Unable to read device power_state",
};

static const struct oxel_query oxel_boot_failures_query = {
	OXEL_CMD_BOOT_FAILURES,
	"Unable to write boot_failures command byte",
	"Unable to read device boot_failures",
};

struct oxel_word {
	const char *word;
	u8 value;
};

/* LED value 1 exists in the firmware but is never sent. */
static const struct oxel_word oxel_led_words[] = {
	{ "off", 0 },
	{ "red", 2 },
	{ "green", 3 },
};

/* The answer byte, or the negative error of the step that failed. */
static int oxel_query(struct i2c_client *client, const struct oxel_query *query)
{
	struct oxel_data *data = i2c_get_clientdata(client);
	int ret;

	mutex_lock(&data->lock);
	ret = i2c_smbus_write_byte(client, query->command);
	if (ret < 0) {
		dev_err(&client->dev, "%s", query->write_failed);
		goto out;
	}

	/* Time for the microcontroller to prepare its answer. */
	mdelay(1);

	ret = i2c_smbus_read_byte(client);
	if (ret < 0 && query->read_failed)
		dev_err(&client->dev, "%s", query->read_failed);
out:
	mutex_unlock(&data->lock);
	return ret;
}

static int oxel_set(struct device *dev, u8 command, u8 value)
{
	struct oxel_data *data = dev_get_drvdata(dev);
	int ret;

	mutex_lock(&data->lock);
	ret = i2c_smbus_write_byte_data(data->client, command, value);
	mutex_unlock(&data->lock);
	return ret;
}

/* 1 on contact; an answer of 0 is no better than silence. */
static int oxel_send_test_communication(struct i2c_client *client)
{
	int ret = oxel_query(client, &oxel_mode_test);

	if (ret < 0)
		return ret;
	return ret ? 1 : 0;
}

static ssize_t oxel_show_unknown(char *buf)
{
	return scnprintf(buf, PAGE_SIZE, "unknown");
}

/* The answer in decimal; only the boot-failure count ends its line. */
static ssize_t oxel_show_number(struct device *dev,
				const struct oxel_query *query, bool newline,
				char *buf)
{
	int answer = oxel_query(to_i2c_client(dev), query);

	if (answer < 0)
		return oxel_show_unknown(buf);
	return scnprintf(buf, PAGE_SIZE, newline ? "%d\n" : "%d", answer);
}

static ssize_t oxel_device_version_show(struct device *dev,
					struct device_attribute *attr, char *buf)
{
	return oxel_show_number(dev, &oxel_version_query, false, buf);
}

static ssize_t oxel_device_mode_show(struct device *dev,
				     struct device_attribute *attr, char *buf)
{
	return oxel_show_number(dev, &oxel_mode_query, false, buf);
}

static ssize_t oxel_module_boot_failures_show(struct device *dev,
					      struct device_attribute *attr,
					      char *buf)
{
	return oxel_show_number(dev, &oxel_boot_failures_query, true, buf);
}

static ssize_t oxel_module_power_show(struct device *dev,
				      struct device_attribute *attr, char *buf)
{
	int answer = oxel_query(to_i2c_client(dev), &oxel_power_state_query);

	if (answer < 0)
		return oxel_show_unknown(buf);
	if (answer == 1)
		return scnprintf(buf, PAGE_SIZE, "asserted");
	if (answer == 0)
		return scnprintf(buf, PAGE_SIZE, "deasserted");

	dev_err(dev, "Module Power: Invalid power state: %d", answer);
	return oxel_show_unknown(buf);
}

static ssize_t oxel_module_power_store(struct device *dev,
				       struct device_attribute *attr,
				       const char *buf, size_t count)
{
	u8 value;

	if (sysfs_streq(buf, "assert")) {
		value = 1;
	} else if (sysfs_streq(buf, "deassert")) {
		value = 0;
	} else {
		dev_err(dev, "Module Power: Invalid input string: %s", buf);
		return -EINVAL;
	}

	/* The bus error is not passed on: the setting's outcome is unknown. */
	if (oxel_set(dev, OXEL_CMD_POWER, value) < 0) {
		dev_err(dev, "Module Power: Set a new module power state\n");
		return -EINVAL;
	}

	return count;
}

static ssize_t oxel_signal_led_mode_store(struct device *dev,
					  struct device_attribute *attr,
					  const char *buf, size_t count)
{
	const struct oxel_word *led = NULL;
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(oxel_led_words); i++) {
		if (sysfs_streq(buf, oxel_led_words[i].word)) {
			led = &oxel_led_words[i];
			break;
		}
	}
	if (!led) {
		dev_err(dev, "LED Mode: Invalid input string: %s", buf);
		return -EINVAL;
	}

	if (oxel_set(dev, OXEL_CMD_LED_MODE, led->value) < 0) {
		dev_err(dev, "LED Mode: Unable to set Signal LED Mode\n");
		return -EINVAL;
	}

	return count;
}

static struct device_attribute oxel_device_version =
	__ATTR(device_version, 0444, oxel_device_version_show, NULL);
static struct device_attribute oxel_device_mode =
	__ATTR(device_mode, 0444, oxel_device_mode_show, NULL);
static struct device_attribute oxel_module_power =
	__ATTR(module_power, 0664, oxel_module_power_show,
	       oxel_module_power_store);
static struct device_attribute oxel_module_boot_failures =
	__ATTR(module_boot_failures, 0444, oxel_module_boot_failures_show, NULL);
static struct device_attribute oxel_signal_led_mode =
	__ATTR(signal_led_mode, 0220, NULL, oxel_signal_led_mode_store);

static struct attribute *oxel_attributes[] = {
	&oxel_device_version.attr,
	&oxel_device_mode.attr,
	&oxel_module_power.attr,
	&oxel_module_boot_failures.attr,
	&oxel_signal_led_mode.attr,
	NULL
};

static const struct attribute_group oxel_group = {
	.attrs = oxel_attributes,
};

/* One pulse to the reset level and back, then the test once more. */
static void oxel_reset(struct oxel_data *data)
{
	struct i2c_client *client = data->client;
	/* Active low: the pulse goes to logical 0 and rests at 1. */
	int rest = data->reset_active_low;

	dev_err(&client->dev,
		"Unable to communicate with device. Trying to reset device\n");

	pr_info("Oxel: Resetting active low\n");
	gpiod_set_value_cansleep(data->external_ctrl_tx, !rest);
	mdelay(10);
	pr_info("Oxel: Returning HIGH\n");
	gpiod_set_value_cansleep(data->external_ctrl_tx, rest);
	mdelay(10);

	if (oxel_send_test_communication(client) <= 0)
		dev_err(&client->dev,
			"Unable to communicate with device after reset inversion\n");
}

static int oxel_probe(struct i2c_client *client,
		      const struct i2c_device_id *id)
{
	struct device *dev = &client->dev;
	struct oxel_data *data;
	int ret;

	dev_info(dev, "Probing Oxel Control V0.0.1\n");

	if (!i2c_check_functionality(client->adapter, OXEL_FUNCTIONALITY)) {
		dev_err(&client->adapter->dev,
			"doesn't support I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_I2C_BLOCK\n");
		return -ENODEV;
	}

	data = devm_kzalloc(dev, sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;

	data->client = client;
	data->reset_active_low = 1;
	mutex_init(&data->lock);
	/* The queries below and the attribute handlers find it here. */
	i2c_set_clientdata(client, data);

	/* A board without the line still gets its files, only no reset. */
	data->external_ctrl_tx = devm_gpiod_get(dev, "external_ctrl_tx",
						GPIOD_OUT_HIGH);
	if (IS_ERR(data->external_ctrl_tx)) {
		dev_err(dev, "Unable to detect external_ctrl_tx\n");
		data->external_ctrl_tx = NULL;
	}

	/* Let a microcontroller just released from reset start up. */
	mdelay(10);

	if (oxel_send_test_communication(client) <= 0)
		oxel_reset(data);

	ret = sysfs_create_group(&dev->kobj, &oxel_group);
	if (ret < 0) {
		dev_err(dev, "Failed to create sysfs entries");
		return ret;
	}

	dev_info(dev, "Oxel controller created\n");
	return 0;
}

static int oxel_remove(struct i2c_client *client)
{
	struct oxel_data *data = i2c_get_clientdata(client);

	sysfs_remove_group(&client->dev.kobj, &oxel_group);
	/* Held in reset until the next binding releases it. */
	gpiod_set_value_cansleep(data->external_ctrl_tx, 0);
	return 0;
}

DEFINE_I2C_REMOVE(oxel_remove)

static const struct of_device_id oxel_of_match[] = {
	{ .compatible = "velkrant,oxel" },
	{ }
};
MODULE_DEVICE_TABLE(of, oxel_of_match);

static const struct i2c_device_id oxel_id_table[] = {
	{ "oxel-control", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, oxel_id_table);

static struct i2c_driver oxel_driver = {
	.probe = oxel_probe,
	.remove = I2C_REMOVE(oxel_remove),
	.driver = {
		.name = "oxel_control",
		.of_match_table = oxel_of_match,
	},
	.id_table = oxel_id_table,
};
module_i2c_driver(oxel_driver);

MODULE_DESCRIPTION("Oxel Controller");
MODULE_LICENSE("GPL");
