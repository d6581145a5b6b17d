// SPDX-License-Identifier: GPL-2.0
/*
 * TrivaneMkII RF-module carrier board.
 *
 * The board switches the RF module's power together with a drain line for
 * its supply, switches its USB power and drives its control and reset
 * lines; rf_status reports the module's state.  The drain and the network
 * LED line are claimed but have no files: only the power store drives the
 * drain, and nothing reads the LED.  config_reset_pin reports the SoC's
 * power-switch pin, read from the power block's status register.
 */

#include <linux/bitfield.h>
#include <linux/bits.h>
#include <linux/device.h>
#include <linux/io.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/of_address.h>
#include <linux/platform_device.h>
#include <linux/printk.h>
#include <linux/sysfs.h>

#include "../common/ctrl_line.h"

#define TRIVANE_MKII_HW_POWER_STS	0xc0	/* in the power block's first range */
#define TRIVANE_MKII_PSWITCH		GENMASK(21, 20)

enum trivane_mkII_line {
	TRIVANE_MKII_RF_POWER,
	TRIVANE_MKII_RF_POWER_DRAIN,
	TRIVANE_MKII_RF_STATUS,
	TRIVANE_MKII_RF_NET_LED,
	TRIVANE_MKII_RF_USB,
	TRIVANE_MKII_RF_CONTROL,
	TRIVANE_MKII_RF_RESET,
	TRIVANE_MKII_NR_LINES
};

static const struct ctrl_line trivane_mkII_lines[TRIVANE_MKII_NR_LINES] = {
	[TRIVANE_MKII_RF_POWER] = { "rf_power", GPIOD_OUT_LOW },
	[TRIVANE_MKII_RF_POWER_DRAIN] = { "rf_power_drain", GPIOD_OUT_LOW },
	[TRIVANE_MKII_RF_STATUS] = { "rf_status", GPIOD_IN },
	[TRIVANE_MKII_RF_NET_LED] = { "rf_net_led", GPIOD_IN },
	[TRIVANE_MKII_RF_USB] = { "rf_usb", GPIOD_OUT_LOW },
	[TRIVANE_MKII_RF_CONTROL] = { "rf_control", GPIOD_OUT_LOW },
	[TRIVANE_MKII_RF_RESET] = { "rf_reset", GPIOD_OUT_LOW },
};

static const unsigned int trivane_mkII_probe_order[TRIVANE_MKII_NR_LINES] = {
	TRIVANE_MKII_RF_POWER, TRIVANE_MKII_RF_POWER_DRAIN,
	TRIVANE_MKII_RF_STATUS, TRIVANE_MKII_RF_USB, TRIVANE_MKII_RF_CONTROL,
	TRIVANE_MKII_RF_RESET, TRIVANE_MKII_RF_NET_LED,
};

/* The drain goes to 0 before the power does. */
static const unsigned int trivane_mkII_remove_order[TRIVANE_MKII_NR_LINES] = {
	TRIVANE_MKII_RF_NET_LED, TRIVANE_MKII_RF_RESET, TRIVANE_MKII_RF_CONTROL,
	TRIVANE_MKII_RF_USB, TRIVANE_MKII_RF_STATUS,
	TRIVANE_MKII_RF_POWER_DRAIN, TRIVANE_MKII_RF_POWER,
};

static const struct ctrl_line_words trivane_mkII_power_words = {
	"enable", "disable", "enabled", "disabled"
};

static const struct ctrl_line_texts trivane_mkII_rf_power_texts = {
	.invalid = "Invalid control words\n",
	.absent = { "Unknown disable RF power control\n",
		    "Unknown enable RF power control\n" },
};

static const struct ctrl_line_texts trivane_mkII_rf_usb_texts = {
	.invalid = "Invalid control words\n",
	.absent = { "Unknown disable USB Power control\n",
		    "Unknown enable USB Power control\n" },
};

/* rf_control and rf_reset log the same texts. */
static const struct ctrl_line_texts trivane_mkII_toggle_texts = {
	.invalid = "Invalid toggle control words\n",
	.absent = { "Unknown deassert toggle line control\n",
		    "Unknown assert toggle line control\n" },
};

static ssize_t trivane_mkII_rf_power_store(struct device *dev,
					   struct device_attribute *attr,
					   const char *buf, size_t count)
{
	struct ctrl_line_data *data = dev_get_drvdata(dev);
	struct gpio_desc *power = data->gpios[TRIVANE_MKII_RF_POWER];
	struct gpio_desc *drain = data->gpios[TRIVANE_MKII_RF_POWER_DRAIN];
	int value = ctrl_line_store_value(dev, to_ctrl_line_attr(attr), buf);

	if (value < 0)
		return value;

	/*
	 * The drain is released before the power goes on and applied only
	 * once it is off, so the two are never on together.  That holds only
	 * if no other power store writes in between: hence the lock.  A board
	 * without the drain line switches the power alone.
	 */
	mutex_lock(&data->lock);
	if (value) {
		gpiod_set_value_cansleep(drain, 0);
		gpiod_set_value_cansleep(power, 1);
	} else {
		gpiod_set_value_cansleep(power, 0);
		gpiod_set_value_cansleep(drain, 1);
	}
	mutex_unlock(&data->lock);

	return count;
}

/*
 * The PSWITCH field of HW_POWER_STS gives the level of the power-switch
 * pin: 0 while it is low, 1 at its middle and 3 at its high level.  Any
 * level but low means that something drives the pin, so every non-zero
 * value reads "asserted" and only 0 "deasserted".  The node and the
 * mapping are looked up afresh on each read and given back before it ends.
 */
static ssize_t trivane_mkII_config_reset_pin_show(struct device *dev,
						  struct device_attribute *attr,
						  char *buf)
{
	struct device_node *node;
	void __iomem *base;
	u32 sts;

	node = of_find_node_by_name(NULL, "power");
	if (!node) {
		pr_err("Unable to find pswitch state\n");
		return -EINVAL;
	}

	base = of_iomap(node, 0);
	of_node_put(node);
	if (!base) {
		pr_err("Unable to map pswitch state\n");
		return -EINVAL;
	}

	sts = readl(base + TRIVANE_MKII_HW_POWER_STS);
	iounmap(base);

	return ctrl_line_show_word(buf, &ctrl_line_words_lower,
				   FIELD_GET(TRIVANE_MKII_PSWITCH, sts) != 0);
}

static struct ctrl_line_attr trivane_mkII_rf_power =
	CTRL_LINE_ATTR_TEXTS(rf_power, 0644, trivane_mkII_rf_power_store,
			     TRIVANE_MKII_RF_POWER, &trivane_mkII_power_words,
			     &trivane_mkII_rf_power_texts);
static struct ctrl_line_attr trivane_mkII_rf_usb =
	CTRL_LINE_ATTR_TEXTS(rf_usb, 0644, ctrl_line_store,
			     TRIVANE_MKII_RF_USB, &trivane_mkII_power_words,
			     &trivane_mkII_rf_usb_texts);
static struct ctrl_line_attr trivane_mkII_rf_status =
	CTRL_LINE_ATTR_RO(rf_status, TRIVANE_MKII_RF_STATUS, &ctrl_line_words_lower);
static struct ctrl_line_attr trivane_mkII_rf_control =
	CTRL_LINE_ATTR_TEXTS(rf_control, 0644, ctrl_line_store,
			     TRIVANE_MKII_RF_CONTROL, &ctrl_line_words_lower,
			     &trivane_mkII_toggle_texts);
static struct ctrl_line_attr trivane_mkII_rf_reset =
	CTRL_LINE_ATTR_TEXTS(rf_reset, 0644, ctrl_line_store,
			     TRIVANE_MKII_RF_RESET, &ctrl_line_words_lower,
			     &trivane_mkII_toggle_texts);
static struct device_attribute trivane_mkII_config_reset_pin =
	__ATTR(config_reset_pin, 0444, trivane_mkII_config_reset_pin_show, NULL);

static struct attribute *trivane_mkII_attributes[] = {
	&trivane_mkII_rf_power.attr.attr,
	&trivane_mkII_rf_usb.attr.attr,
	&trivane_mkII_rf_status.attr.attr,
	&trivane_mkII_rf_control.attr.attr,
	&trivane_mkII_rf_reset.attr.attr,
	&trivane_mkII_config_reset_pin.attr,
	NULL
};

static const struct attribute_group trivane_mkII_group = {
	.attrs = trivane_mkII_attributes,
};

static const struct ctrl_line_board trivane_mkII_board = {
	.banner = "Probing TrivaneMkII V0.0.1\n",
	.created = "TrivaneMkII controller created\n",
	.lines = trivane_mkII_lines,
	.nr_lines = TRIVANE_MKII_NR_LINES,
	.probe_order = trivane_mkII_probe_order,
	.remove_order = trivane_mkII_remove_order,
	.group = &trivane_mkII_group,
	.absent_error = -EINVAL,
	.invalid_word = ctrl_line_fixed_invalid,
	.absent_line = ctrl_line_fixed_absent,
};

static int trivane_mkII_probe(struct platform_device *pdev)
{
	return ctrl_line_probe(pdev, &trivane_mkII_board);
}

static int trivane_mkII_remove(struct platform_device *pdev)
{
	return ctrl_line_remove(pdev);
}

static const struct of_device_id trivane_mkII_of_match[] = {
	{ .compatible = "velkrant,trivane_mkII" },
	{ }
};
MODULE_DEVICE_TABLE(of, trivane_mkII_of_match);

static struct platform_driver trivane_mkII_driver = {
	.probe = trivane_mkII_probe,
	.remove = trivane_mkII_remove,
	.driver = {
		.name = "trivane_mkII",
		.of_match_table = trivane_mkII_of_match,
	},
};
module_platform_driver(trivane_mkII_driver);

MODULE_DESCRIPTION("TrivaneMkII");
MODULE_LICENSE("GPL");
