// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the device's low-power controller on the emulated board:
 * an I2C client at 0x27 on bus 0 with one file, low_power_mode, into
 * which lifeguard writes "on" before it restarts the device.  Each write
 * is logged, so that the kernel's timestamp places it between lifeguard's
 * last sync and its reboot call; a read gives the word written last.
 */
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/string.h>
#include <linux/sysfs.h>

static const char * const board_low_power_words[] = { "off", "on" };

struct board_low_power {
	int mode;	/* index into board_low_power_words */
};

static ssize_t low_power_mode_show(struct device *dev,
				   struct device_attribute *attr, char *buf)
{
	struct board_low_power *lp = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%s\n",
			  board_low_power_words[READ_ONCE(lp->mode)]);
}

static ssize_t low_power_mode_store(struct device *dev,
				    struct device_attribute *attr,
				    const char *buf, size_t count)
{
	struct board_low_power *lp = dev_get_drvdata(dev);
	int mode;

	mode = sysfs_match_string(board_low_power_words, buf);
	if (mode < 0)
		return mode;
	WRITE_ONCE(lp->mode, mode);
	dev_info(dev, "low_power_mode: %s\n", board_low_power_words[mode]);
	return count;
}
static DEVICE_ATTR_RW(low_power_mode);

static struct attribute *board_low_power_attrs[] = {
	&dev_attr_low_power_mode.attr,
	NULL
};
ATTRIBUTE_GROUPS(board_low_power);

static int board_low_power_probe(struct i2c_client *client)
{
	struct board_low_power *lp;

	lp = devm_kzalloc(&client->dev, sizeof(*lp), GFP_KERNEL);
	if (!lp)
		return -ENOMEM;
	i2c_set_clientdata(client, lp);
	return 0;
}

static const struct of_device_id board_low_power_of_match[] = {
	{ .compatible = "bsp,board-low-power" },
	{ }
};
MODULE_DEVICE_TABLE(of, board_low_power_of_match);

static struct i2c_driver board_low_power_driver = {
	.probe_new = board_low_power_probe,
	.driver = {
		.name = "board-low-power",
		.of_match_table = board_low_power_of_match,
		.dev_groups = board_low_power_groups,
	},
};
module_i2c_driver(board_low_power_driver);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Low-power controller stand-in of the emulated board");
