// SPDX-License-Identifier: GPL-2.0
/*
 * Control lines published as sysfs attributes: the code that the board
 * drivers share.  Values are logical throughout; the device tree's
 * active-low flags decide the levels on the pins.
 */

#include <linux/device.h>
#include <linux/err.h>
#include <linux/gpio/consumer.h>
#include <linux/mutex.h>
#include <linux/overflow.h>
#include <linux/platform_device.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include "ctrl_line.h"

const struct ctrl_line_words ctrl_line_words_lower = {
	"assert", "deassert", "asserted", "deasserted"
};

const struct ctrl_line_words ctrl_line_words_upper = {
	"ASSERT", "DEASSERT", "asserted", "deasserted"
};

void ctrl_line_label_invalid(struct device *dev, const struct ctrl_line_attr *la,
			     const char *buf)
{
	dev_err(dev, "%s: Invalid input string: %s\n", la->label, buf);
}

void ctrl_line_label_absent(struct device *dev, const struct ctrl_line_attr *la,
			    int value)
{
	dev_err(dev, "%s: No GPIO set", la->label);
}

void ctrl_line_fixed_invalid(struct device *dev, const struct ctrl_line_attr *la,
			     const char *buf)
{
	dev_err(dev, "%s", la->texts->invalid);
}

void ctrl_line_fixed_absent(struct device *dev, const struct ctrl_line_attr *la,
			    int value)
{
	dev_err(dev, "%s", la->texts->absent[value]);
}

/* 1 for the attribute's on word, 0 for its off word, else -EINVAL. */
int ctrl_line_parse(const struct ctrl_line_attr *la, const char *buf)
{
	if (sysfs_streq(buf, la->words->on))
		return 1;
	if (sysfs_streq(buf, la->words->off))
		return 0;
	return -EINVAL;
}

/* A failed read is reported as such, never taken for an active line. */
int ctrl_line_read(struct device *dev, struct gpio_desc *gpio, const char *con_id)
{
	int value = gpiod_get_value_cansleep(gpio);

	if (value < 0)
		dev_err(dev, "%s: unable to read line: %d\n", con_id, value);
	return value;
}

/*
 * The value of the word written to a line attribute, 1 or 0.  A word the
 * attribute does not take, and then an absent line, fail with their
 * messages logged: the word is judged before the line's presence.
 */
int ctrl_line_store_value(struct device *dev, const struct ctrl_line_attr *la,
			  const char *buf)
{
	struct ctrl_line_data *data = dev_get_drvdata(dev);
	int value = ctrl_line_parse(la, buf);

	if (value < 0) {
		data->board->invalid_word(dev, la, buf);
		return -EINVAL;
	}

	if (!data->gpios[la->slot]) {
		data->board->absent_line(dev, la, value);
		return data->board->absent_error;
	}

	return value;
}

/* The words are the whole file: no newline follows them. */
ssize_t ctrl_line_show_word(char *buf, const struct ctrl_line_words *words,
			    int value)
{
	return scnprintf(buf, PAGE_SIZE, "%s",
			 value ? words->shown_on : words->shown_off);
}

ssize_t ctrl_line_show(struct device *dev, struct device_attribute *attr,
		       char *buf)
{
	struct ctrl_line_data *data = dev_get_drvdata(dev);
	const struct ctrl_line_attr *la = to_ctrl_line_attr(attr);
	struct gpio_desc *gpio = data->gpios[la->slot];
	int value;

	if (!gpio)
		return scnprintf(buf, PAGE_SIZE, "unknown");

	value = ctrl_line_read(dev, gpio, data->board->lines[la->slot].con_id);
	if (value < 0)
		return value;

	return ctrl_line_show_word(buf, la->words, value);
}

ssize_t ctrl_line_store(struct device *dev, struct device_attribute *attr,
			const char *buf, size_t count)
{
	struct ctrl_line_data *data = dev_get_drvdata(dev);
	const struct ctrl_line_attr *la = to_ctrl_line_attr(attr);
	int value = ctrl_line_store_value(dev, la, buf);

	if (value < 0)
		return value;

	gpiod_set_value_cansleep(data->gpios[la->slot], value);
	return count;
}

int ctrl_line_probe(struct platform_device *pdev,
		    const struct ctrl_line_board *board)
{
	struct device *dev = &pdev->dev;
	struct ctrl_line_data *data;
	unsigned int i;
	int ret;

	dev_info(dev, "%s", board->banner);

	data = devm_kmalloc(dev, struct_size(data, gpios, board->nr_lines),
			    GFP_KERNEL | __GFP_ZERO);
	if (!data)
		return -ENOMEM;

	data->board = board;
	mutex_init(&data->lock);

	for (i = 0; i < board->nr_lines; i++) {
		unsigned int slot = board->probe_order ? board->probe_order[i] : i;
		const struct ctrl_line *line = &board->lines[slot];
		struct gpio_desc *gpio;

		/*
		 * Whatever keeps a line from us (not in the tree, claimed
		 * elsewhere, its controller not there yet), the board works
		 * without it for this binding.
		 */
		gpio = devm_gpiod_get(dev, line->con_id, line->flags);
		if (!IS_ERR(gpio))
			data->gpios[slot] = gpio;
	}

	/* The handlers find the record through the device: set it first. */
	platform_set_drvdata(pdev, data);

	ret = sysfs_create_group(&dev->kobj, board->group);
	if (ret < 0) {
		dev_err(dev, "Failed to create sysfs entries");
		return ret;
	}

	dev_info(dev, "%s", board->created);
	return 0;
}

int ctrl_line_remove(struct platform_device *pdev)
{
	struct ctrl_line_data *data = platform_get_drvdata(pdev);
	const struct ctrl_line_board *board = data->board;
	unsigned int i;

	/* No handler runs once the files are gone, so none races with this. */
	sysfs_remove_group(&pdev->dev.kobj, board->group);

	for (i = 0; i < board->nr_lines; i++) {
		unsigned int slot = board->remove_order[i];

		if (board->lines[slot].flags != GPIOD_IN)
			gpiod_set_value_cansleep(data->gpios[slot], 0);
	}

	return 0;
}
