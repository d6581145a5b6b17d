// SPDX-License-Identifier: GPL-2.0
/*
 * PelnoMkIII control-processor carrier board.
 *
 * The reset and boot-mode lines of the control processor and of an
 * external board, an interrupt output to the control processor and the
 * scfg input, one attribute each.  The driver couples no line to another:
 * a boot sequence is user space's to make, one write at a time.
 */

#include <linux/device.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/sysfs.h>

#include "../common/ctrl_line.h"

// Describes the board as constant tables and leaves the line handling to the shared control-line
// code. The enum values tie the tables together: they index the line table, fill the two order
// lists and tell each attribute which line it serves. The attributes are gathered into one group,
// the board record points at the tables and the group, and probe hands that record to
// ctrl_line_probe(). A new line with a file of its own therefore needs an entry in each of these
// places.
enum pelno_mkIII_line {
	PELNO_MKIII_NPI_INT,
	PELNO_MKIII_SCFG,
	PELNO_MKIII_CONTROL_RP_RESET,
	PELNO_MKIII_CONTROL_RP_BOOTMODE,
	PELNO_MKIII_EXTERNAL_RESET,
	PELNO_MKIII_EXTERNAL_BOOTMODE,
	PELNO_MKIII_NR_LINES
};

// Designated indexes keep each entry on its own slot if the enum is reordered. GPIOD_OUT_LOW asks
// for an output at logical 0, so a line marked active-low in the device tree starts electrically
// high.
static const struct ctrl_line pelno_mkIII_lines[PELNO_MKIII_NR_LINES] = {
	[PELNO_MKIII_NPI_INT] = { "npi_int", GPIOD_OUT_LOW },
	[PELNO_MKIII_SCFG] = { "scfg", GPIOD_IN },
	[PELNO_MKIII_CONTROL_RP_RESET] = { "control_rp_reset", GPIOD_OUT_LOW },
	[PELNO_MKIII_CONTROL_RP_BOOTMODE] = { "control_rp_bootmode", GPIOD_OUT_LOW },
	[PELNO_MKIII_EXTERNAL_RESET] = { "external_reset", GPIOD_OUT_LOW },
	[PELNO_MKIII_EXTERNAL_BOOTMODE] = { "external_bootmode", GPIOD_OUT_LOW },
};

// The enum order with the first two swapped: slots 1, 0, 2, 3, 4, 5. Name each slot once. The
// array size is fixed, so a forgotten slot would leave a 0 at the end, which is
// PELNO_MKIII_NPI_INT a second time.
static const unsigned int pelno_mkIII_probe_order[PELNO_MKIII_NR_LINES] = {
	PELNO_MKIII_SCFG, PELNO_MKIII_NPI_INT, PELNO_MKIII_CONTROL_RP_RESET,
	PELNO_MKIII_CONTROL_RP_BOOTMODE, PELNO_MKIII_EXTERNAL_RESET,
	PELNO_MKIII_EXTERNAL_BOOTMODE,
};

/* Each board's reset goes to 0 before its boot mode does. */
static const unsigned int pelno_mkIII_remove_order[PELNO_MKIII_NR_LINES] = {
	PELNO_MKIII_NPI_INT, PELNO_MKIII_EXTERNAL_RESET,
	PELNO_MKIII_EXTERNAL_BOOTMODE, PELNO_MKIII_CONTROL_RP_RESET,
	PELNO_MKIII_CONTROL_RP_BOOTMODE, PELNO_MKIII_SCFG,
};

// The line is requested as GPIOD_IN, hence a read-only attribute.
static struct ctrl_line_attr pelno_mkIII_scfg =
	CTRL_LINE_ATTR_RO(scfg, PELNO_MKIII_SCFG, &ctrl_line_words_upper);
// Mode 0664 lets owner and group write the line, while others can only read it.
static struct ctrl_line_attr pelno_mkIII_npi_int =
	CTRL_LINE_ATTR_RW(npi_int, 0664, PELNO_MKIII_NPI_INT,
			  &ctrl_line_words_upper, "NPI Int");
static struct ctrl_line_attr pelno_mkIII_control_rp_reset =
	CTRL_LINE_ATTR_RW(control_rp_reset, 0664, PELNO_MKIII_CONTROL_RP_RESET,
			  &ctrl_line_words_upper, "Control RP Reset");
static struct ctrl_line_attr pelno_mkIII_control_rp_bootmode =
	CTRL_LINE_ATTR_RW(control_rp_bootmode, 0664, PELNO_MKIII_CONTROL_RP_BOOTMODE,
			  &ctrl_line_words_upper, "Control RP Bootmode");
static struct ctrl_line_attr pelno_mkIII_external_reset =
	CTRL_LINE_ATTR_RW(external_reset, 0664, PELNO_MKIII_EXTERNAL_RESET,
			  &ctrl_line_words_upper, "External Board Reset");
static struct ctrl_line_attr pelno_mkIII_external_bootmode =
	CTRL_LINE_ATTR_RW(external_bootmode, 0664, PELNO_MKIII_EXTERNAL_BOOTMODE,
			  &ctrl_line_words_upper, "External Board Bootmode");

// sysfs walks this list up to the NULL, so new entries go before it.
static struct attribute *pelno_mkIII_attributes[] = {
	&pelno_mkIII_scfg.attr.attr,
	&pelno_mkIII_npi_int.attr.attr,
	&pelno_mkIII_control_rp_reset.attr.attr,
	&pelno_mkIII_control_rp_bootmode.attr.attr,
	&pelno_mkIII_external_reset.attr.attr,
	&pelno_mkIII_external_bootmode.attr.attr,
	NULL
};

static const struct attribute_group pelno_mkIII_group = {
	.attrs = pelno_mkIII_attributes,
};

static const struct ctrl_line_board pelno_mkIII_board = {
	.banner = "Probing PelnoMkIII V0.0.3\n",
	.created = "PelnoMKIII controller created\n",
	.lines = pelno_mkIII_lines,
	.nr_lines = PELNO_MKIII_NR_LINES,
	.probe_order = pelno_mkIII_probe_order,
	.remove_order = pelno_mkIII_remove_order,
	.group = &pelno_mkIII_group,
	.absent_error = -EIO,
	.invalid_word = ctrl_line_label_invalid,
	.absent_line = ctrl_line_label_absent,
};

static int pelno_mkIII_probe(struct platform_device *pdev)
{
	return ctrl_line_probe(pdev, &pelno_mkIII_board);
}

static int pelno_mkIII_remove(struct platform_device *pdev)
{
	return ctrl_line_remove(pdev);
}

// The empty entry ends the table for the matching code.
static const struct of_device_id pelno_mkIII_of_match[] = {
	{ .compatible = "velkrant,pelno_mkIII" },
	{ }
};
MODULE_DEVICE_TABLE(of, pelno_mkIII_of_match);

static struct platform_driver pelno_mkIII_driver = {
	.probe = pelno_mkIII_probe,
	.remove = pelno_mkIII_remove,
	.driver = {
		.name = "pelno_mkIII",
		.of_match_table = pelno_mkIII_of_match,
	},
};
module_platform_driver(pelno_mkIII_driver);

MODULE_DESCRIPTION("PelnoMkIII");
MODULE_LICENSE("GPL");
