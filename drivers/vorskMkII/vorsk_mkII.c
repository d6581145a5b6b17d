// SPDX-License-Identifier: GPL-2.0
/*
 * VorskMkII serial interface board.
 *
 * The board's RS-232 modem-control signals are GPIO lines: it drives CTS,
 * DSR, RI and DCD and reads RTS and DTR, as the modem side of the link
 * does, and it has three status inputs.  Each line is one attribute, and
 * serial_control_lines shows and sets the six modem-control lines at once
 * as a mask in the layout of the TIOCM_* flags.
 */

#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/sysfs.h>
#include <linux/termios.h>

#include "../common/ctrl_line.h"

// Maps the board's lines to sysfs files in two ways. The single-line attributes go through the
// shared control-line code, each tied to its line by an enum value. The mask file has its own show
// and store, which walk two tables of slot and flag pairs and reach the same descriptors through
// the driver data. Both ways act on the same lines, so a write to the mask also changes what the
// single files report. Probe hands the board record, which gathers the tables, the group and the
// message callbacks, to ctrl_line_probe().
enum vorsk_mkII_line {
	VORSK_MKII_REMOTE_INT,
	VORSK_MKII_SERIAL_N_INVALID,
	VORSK_MKII_POWER_N_FAULT,
	VORSK_MKII_RTS,
	VORSK_MKII_CTS,
	VORSK_MKII_DSR,
	VORSK_MKII_DTR,
	VORSK_MKII_RI,
	VORSK_MKII_DCD,
	VORSK_MKII_NR_LINES
};

// The con_id strings serve twice: they belong to the line description, and the mask show passes
// them to ctrl_line_read().
static const struct ctrl_line vorsk_mkII_lines[VORSK_MKII_NR_LINES] = {
	[VORSK_MKII_REMOTE_INT] = { "remote_int", GPIOD_IN },
	[VORSK_MKII_SERIAL_N_INVALID] = { "serial_n_invalid", GPIOD_IN },
	[VORSK_MKII_POWER_N_FAULT] = { "power_n_fault", GPIOD_IN },
	[VORSK_MKII_RTS] = { "rts", GPIOD_IN },
	[VORSK_MKII_CTS] = { "cts", GPIOD_OUT_LOW },
	[VORSK_MKII_DSR] = { "dsr", GPIOD_OUT_LOW },
	[VORSK_MKII_DTR] = { "dtr", GPIOD_IN },
	[VORSK_MKII_RI] = { "ri", GPIOD_OUT_LOW },
	[VORSK_MKII_DCD] = { "dcd", GPIOD_OUT_LOW },
};

// The exact reverse of the enum, slots 8 down to 0. A slot left out would become a trailing 0 and
// name VORSK_MKII_REMOTE_INT twice.
static const unsigned int vorsk_mkII_remove_order[VORSK_MKII_NR_LINES] = {
	VORSK_MKII_DCD, VORSK_MKII_RI, VORSK_MKII_DTR, VORSK_MKII_DSR,
	VORSK_MKII_CTS, VORSK_MKII_RTS, VORSK_MKII_POWER_N_FAULT,
	VORSK_MKII_SERIAL_N_INVALID, VORSK_MKII_REMOTE_INT,
};

// Pairs a line's index in data->gpios with its flag in the mask.
struct vorsk_mkII_mask_bit {
	unsigned int slot;
	int bit;
};

/* Read in this order; the inputs DTR and RTS are shown but never set. */
static const struct vorsk_mkII_mask_bit vorsk_mkII_shown_bits[] = {
	{ VORSK_MKII_CTS, TIOCM_CTS },
	{ VORSK_MKII_RTS, TIOCM_RTS },
	{ VORSK_MKII_DTR, TIOCM_DTR },
	{ VORSK_MKII_DSR, TIOCM_DSR },
	{ VORSK_MKII_DCD, TIOCM_CAR },
	{ VORSK_MKII_RI, TIOCM_RNG },
};

// Only lines requested as outputs belong here, since the store drives every entry. The flags must
// match those in the shown table, so that a mask read from the file can be written back.
static const struct vorsk_mkII_mask_bit vorsk_mkII_set_bits[] = {
	{ VORSK_MKII_CTS, TIOCM_CTS },
	{ VORSK_MKII_DSR, TIOCM_DSR },
	{ VORSK_MKII_DCD, TIOCM_CAR },
	{ VORSK_MKII_RI, TIOCM_RNG },
};

// Samples the lines one after another and ORs together the flags of those that read non-zero. With
// the generic TIOCM values, CTS (0x020) and DSR (0x100) alone give 0x120, shown as "0120".
static ssize_t vorsk_mkII_serial_control_lines_show(struct device *dev,
						    struct device_attribute *attr,
						    char *buf)
{
	struct ctrl_line_data *data = dev_get_drvdata(dev);
	unsigned int mask = 0;
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(vorsk_mkII_shown_bits); i++) {
		unsigned int slot = vorsk_mkII_shown_bits[i].slot;
		int value;

		// A line the board does not have leaves its bit at 0 and does not fail the read.
		if (!data->gpios[slot])
			continue;
		value = ctrl_line_read(dev, data->gpios[slot],
				       vorsk_mkII_lines[slot].con_id);
		// One failed line fails the whole read, so a partial mask is never shown.
		if (value < 0)
			return value;
		if (value)
			mask |= vorsk_mkII_shown_bits[i].bit;
	}

	// Four digits at least, zero-padded, with no newline after them.
	return scnprintf(buf, PAGE_SIZE, "%04X", mask);
}

// Sets every output in the table from one hexadecimal number: a clear bit drives its line to 0, so
// there is no way to leave a line as it was. With the generic TIOCM values, "0166" sets CTS, DSR
// and DCD to 1 and RI to 0, and the RTS and DTR bits in it are ignored.
static ssize_t vorsk_mkII_serial_control_lines_store(struct device *dev,
						     struct device_attribute *attr,
						     const char *buf, size_t count)
{
	struct ctrl_line_data *data = dev_get_drvdata(dev);
	unsigned int i;
	int mask;

	/* A 32-bit conversion on every kernel, as on the device's. */
	if (kstrtoint(buf, 16, &mask)) {
		// Reached before any line is written, so a rejected mask changes nothing. Values beyond a
		// signed int, such as "FFFFFFFF", end here too, and every conversion error is returned as
		// -EINVAL.
		dev_err(dev, "VX2: Unable to convert %s to a control line mask", buf);
		return -EINVAL;
	}

	// The double negation turns a flag such as 0x100 into 1. The gpiod call ignores a NULL
	// descriptor, so an absent line needs no check here.
	for (i = 0; i < ARRAY_SIZE(vorsk_mkII_set_bits); i++)
		gpiod_set_value_cansleep(data->gpios[vorsk_mkII_set_bits[i].slot],
					 !!(mask & vorsk_mkII_set_bits[i].bit));

	// Reports the whole buffer as consumed, so the writer does not send a remainder.
	return count;
}

static struct ctrl_line_attr vorsk_mkII_remote_int =
	CTRL_LINE_ATTR_RO(remote_int, VORSK_MKII_REMOTE_INT, &ctrl_line_words_lower);
static struct ctrl_line_attr vorsk_mkII_serial_n_invalid =
	CTRL_LINE_ATTR_RO(serial_n_invalid, VORSK_MKII_SERIAL_N_INVALID, &ctrl_line_words_lower);
static struct ctrl_line_attr vorsk_mkII_power_n_fault =
	CTRL_LINE_ATTR_RO(power_n_fault, VORSK_MKII_POWER_N_FAULT, &ctrl_line_words_lower);
/* One sample per open, as the line files: it shows the same lines. */
static struct device_attribute vorsk_mkII_serial_control_lines =
	__ATTR(serial_control_lines, 0664, vorsk_mkII_serial_control_lines_show,
	       vorsk_mkII_serial_control_lines_store);
static struct ctrl_line_attr vorsk_mkII_serial_cts =
	CTRL_LINE_ATTR_RW(serial_cts, 0664, VORSK_MKII_CTS, &ctrl_line_words_lower, "CTS");
static struct ctrl_line_attr vorsk_mkII_serial_rts =
	CTRL_LINE_ATTR_RO(serial_rts, VORSK_MKII_RTS, &ctrl_line_words_lower);
static struct ctrl_line_attr vorsk_mkII_serial_dtr =
	CTRL_LINE_ATTR_RO(serial_dtr, VORSK_MKII_DTR, &ctrl_line_words_lower);
static struct ctrl_line_attr vorsk_mkII_serial_dsr =
	CTRL_LINE_ATTR_RW(serial_dsr, 0664, VORSK_MKII_DSR, &ctrl_line_words_lower, "DSR");
static struct ctrl_line_attr vorsk_mkII_serial_dcd =
	CTRL_LINE_ATTR_RW(serial_dcd, 0664, VORSK_MKII_DCD, &ctrl_line_words_lower, "DCD");
static struct ctrl_line_attr vorsk_mkII_serial_ri =
	CTRL_LINE_ATTR_RW(serial_ri, 0664, VORSK_MKII_RI, &ctrl_line_words_lower, "RI");

// The mask file is a plain device_attribute and takes one .attr; the others wrap one and take two.
static struct attribute *vorsk_mkII_attributes[] = {
	&vorsk_mkII_remote_int.attr.attr,
	&vorsk_mkII_serial_n_invalid.attr.attr,
	&vorsk_mkII_power_n_fault.attr.attr,
	&vorsk_mkII_serial_control_lines.attr,
	&vorsk_mkII_serial_cts.attr.attr,
	&vorsk_mkII_serial_rts.attr.attr,
	&vorsk_mkII_serial_dtr.attr.attr,
	&vorsk_mkII_serial_dsr.attr.attr,
	&vorsk_mkII_serial_dcd.attr.attr,
	&vorsk_mkII_serial_ri.attr.attr,
	NULL
};

static const struct attribute_group vorsk_mkII_group = {
	.attrs = vorsk_mkII_attributes,
};

// Called through the board record. For the CTS file and the input "foo" it logs "VX2: Invalid CTS
// input string: foo".
static void vorsk_mkII_invalid_word(struct device *dev,
				    const struct ctrl_line_attr *la,
				    const char *buf)
{
	dev_err(dev, "VX2: Invalid %s input string: %s", la->label, buf);
}

static const struct ctrl_line_board vorsk_mkII_board = {
	.banner = "Probing VorskMkII V0.0.5\n",
	.created = "VorskMkII controller created\n",
	.lines = vorsk_mkII_lines,
	.nr_lines = VORSK_MKII_NR_LINES,
	.remove_order = vorsk_mkII_remove_order,
	.group = &vorsk_mkII_group,
	.absent_error = -EIO,
	.invalid_word = vorsk_mkII_invalid_word,
	.absent_line = ctrl_line_label_absent,
};

static int vorsk_mkII_probe(struct platform_device *pdev)
{
	return ctrl_line_probe(pdev, &vorsk_mkII_board);
}

static int vorsk_mkII_remove(struct platform_device *pdev)
{
	return ctrl_line_remove(pdev);
}

static const struct of_device_id vorsk_mkII_of_match[] = {
	{ .compatible = "velkrant,vorsk_mkII" },
	{ }
};
MODULE_DEVICE_TABLE(of, vorsk_mkII_of_match);

static struct platform_driver vorsk_mkII_driver = {
	.probe = vorsk_mkII_probe,
	.remove = vorsk_mkII_remove,
	.driver = {
		.name = "vorsk_mkII",
		.of_match_table = vorsk_mkII_of_match,
	},
};
module_platform_driver(vorsk_mkII_driver);

MODULE_DESCRIPTION("VorskMkII");
MODULE_LICENSE("GPL");
