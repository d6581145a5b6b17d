// SPDX-License-Identifier: GPL-2.0
/*
 * TrivaneMkIII control-processor carrier board.
 *
 * The control processor's reset and boot-mode lines, one attribute each.
 * Choosing the boot mode and then releasing the reset is user space's
 * sequence to make; the driver couples neither line to the other.
 */

#include <linux/device.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/sysfs.h>

#include "../common/ctrl_line.h"

// Binds a two-line board to the shared control-line code. The value of a line in the enum is its
// index in the line table, its entry in the remove order and the link from its attribute to the
// line. Probe passes the board record, which points at the tables and the attribute group, to
// ctrl_line_probe(), while remove passes on only the device.
enum trivane_mkIII_line {
	TRIVANE_MKIII_CONTROL_RP_RESET,
	TRIVANE_MKIII_CONTROL_RP_BOOTMODE,
	TRIVANE_MKIII_NR_LINES
};

// The level is a logical one: an active-low line is electrically high after being requested with
// GPIOD_OUT_LOW.
static const struct ctrl_line trivane_mkIII_lines[TRIVANE_MKIII_NR_LINES] = {
	[TRIVANE_MKIII_CONTROL_RP_RESET] = { "control_rp_reset", GPIOD_OUT_LOW },
	[TRIVANE_MKIII_CONTROL_RP_BOOTMODE] = { "control_rp_bootmode", GPIOD_OUT_LOW },
};

/* The reset goes to 0 before the boot mode does. */
static const unsigned int trivane_mkIII_remove_order[TRIVANE_MKIII_NR_LINES] = {
	TRIVANE_MKIII_CONTROL_RP_RESET, TRIVANE_MKIII_CONTROL_RP_BOOTMODE,
};

static struct ctrl_line_attr trivane_mkIII_control_rp_reset =
	CTRL_LINE_ATTR_RW(control_rp_reset, 0664, TRIVANE_MKIII_CONTROL_RP_RESET,
			  &ctrl_line_words_upper, "Control RP Reset");
static struct ctrl_line_attr trivane_mkIII_control_rp_bootmode =
	CTRL_LINE_ATTR_RW(control_rp_bootmode, 0664, TRIVANE_MKIII_CONTROL_RP_BOOTMODE,
			  &ctrl_line_words_upper, "Control RP Bootmode");

// The NULL ends the list for sysfs and has to stay last.
static struct attribute *trivane_mkIII_attributes[] = {
	&trivane_mkIII_control_rp_reset.attr.attr,
	&trivane_mkIII_control_rp_bootmode.attr.attr,
	NULL
};

static const struct attribute_group trivane_mkIII_group = {
	.attrs = trivane_mkIII_attributes,
};

// No .probe_order is given, so that field is NULL. The remove order is spelled out although it
// equals the enum order, 0 then 1, because there the sequence matters.
static const struct ctrl_line_board trivane_mkIII_board = {
	.banner = "Probing TrivaneMkIII V0.0.1\n",
	.created = "TrivaneMKIII controller created\n",
	.lines = trivane_mkIII_lines,
	.nr_lines = TRIVANE_MKIII_NR_LINES,
	.remove_order = trivane_mkIII_remove_order,
	.group = &trivane_mkIII_group,
	.absent_error = -EIO,
	.invalid_word = ctrl_line_label_invalid,
	.absent_line = ctrl_line_label_absent,
};

static int trivane_mkIII_probe(struct platform_device *pdev)
{
	return ctrl_line_probe(pdev, &trivane_mkIII_board);
}

static int trivane_mkIII_remove(struct platform_device *pdev)
{
	return ctrl_line_remove(pdev);
}

static const struct of_device_id trivane_mkIII_of_match[] = {
	{ .compatible = "velkrant,trivane_mkIII" },
	{ }
};
MODULE_DEVICE_TABLE(of, trivane_mkIII_of_match);

static struct platform_driver trivane_mkIII_driver = {
	.probe = trivane_mkIII_probe,
	.remove = trivane_mkIII_remove,
	.driver = {
		.name = "trivane_mkIII",
		.of_match_table = trivane_mkIII_of_match,
	},
};
// Generates the module's init and exit functions, which register and unregister the driver.
module_platform_driver(trivane_mkIII_driver);

MODULE_DESCRIPTION("TrivaneMkIII");
MODULE_LICENSE("GPL");
