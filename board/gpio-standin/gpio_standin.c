// SPDX-License-Identifier: GPL-2.0
/*
 * Simulated GPIO banks of the emulated board, for kernels without
 * gpio-sim (it arrived in 5.17).
 *
 * The driver binds to the board's "gpio-simulator" node and registers one
 * controller per bank child, with the bank's ngpios, gpio-line-names and
 * gpio-sim,label, so that consumers find their lines by phandle as on the
 * device.  Each line has the directory gpio-sim gives it, sim_gpio<offset>,
 * under the controller's gpiochipN device:
 *
 *   value  the level of the line: what a consumer drives on an output,
 *          else the pull; read only
 *   pull   "pull-up" or "pull-down", which drives the line unless a
 *          consumer holds it as an output
 *
 * A released line goes back to its pull, as with gpio-sim.  Interrupts
 * and configfs are left out: nothing on the board uses them.
 *
 * Each bank has one mutex for its bitmaps, so the controller can sleep.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/bitmap.h>
#include <linux/device.h>
#include <linux/gpio/driver.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/pinctrl/pinconf-generic.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#define LINE_ATTRS	2	/* value and pull */

struct standin_bank {
	struct gpio_chip gc;
	struct device *chipdev;		/* gpiolib's gpiochipN, holds the files */
	struct mutex lock;		/* guards the bitmaps */
	unsigned long *requested;
	unsigned long *output;
	unsigned long *value;
	unsigned long *pull;
	const struct attribute_group **groups;
};

/* One line's sim_gpio<offset> directory: its files and their group. */
struct standin_line {
	struct standin_bank *bank;
	unsigned int offset;
	struct device_attribute value;
	struct device_attribute pull;
	struct attribute *attrs[LINE_ATTRS + 1];
	struct attribute_group group;
};

static void standin_apply_pull(struct standin_bank *bank, unsigned int offset,
			       int pull)
{
	mutex_lock(&bank->lock);
	__assign_bit(offset, bank->pull, pull);
	/* A consumer's output wins over the pull until it lets go. */
	if (!test_bit(offset, bank->requested) ||
	    !test_bit(offset, bank->output))
		__assign_bit(offset, bank->value, pull);
	mutex_unlock(&bank->lock);
}

static int standin_get(struct gpio_chip *gc, unsigned int offset)
{
	struct standin_bank *bank = gpiochip_get_data(gc);
	int value;

	mutex_lock(&bank->lock);
	value = test_bit(offset, bank->value);
	mutex_unlock(&bank->lock);
	return value;
}

static void standin_set(struct gpio_chip *gc, unsigned int offset, int value)
{
	struct standin_bank *bank = gpiochip_get_data(gc);

	mutex_lock(&bank->lock);
	__assign_bit(offset, bank->value, value);
	mutex_unlock(&bank->lock);
}

static int standin_direction_output(struct gpio_chip *gc, unsigned int offset,
				    int value)
{
	struct standin_bank *bank = gpiochip_get_data(gc);

	mutex_lock(&bank->lock);
	__set_bit(offset, bank->output);
	__assign_bit(offset, bank->value, value);
	mutex_unlock(&bank->lock);
	return 0;
}

static int standin_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	struct standin_bank *bank = gpiochip_get_data(gc);

	mutex_lock(&bank->lock);
	__clear_bit(offset, bank->output);
	mutex_unlock(&bank->lock);
	return 0;
}

static int standin_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	struct standin_bank *bank = gpiochip_get_data(gc);
	bool output;

	mutex_lock(&bank->lock);
	output = test_bit(offset, bank->output);
	mutex_unlock(&bank->lock);
	return output ? GPIO_LINE_DIRECTION_OUT : GPIO_LINE_DIRECTION_IN;
}

static int standin_set_config(struct gpio_chip *gc, unsigned int offset,
			      unsigned long config)
{
	struct standin_bank *bank = gpiochip_get_data(gc);

	switch (pinconf_to_config_param(config)) {
	case PIN_CONFIG_BIAS_PULL_UP:
		standin_apply_pull(bank, offset, 1);
		return 0;
	case PIN_CONFIG_BIAS_PULL_DOWN:
		standin_apply_pull(bank, offset, 0);
		return 0;
	default:
		return -ENOTSUPP;
	}
}

static int standin_request(struct gpio_chip *gc, unsigned int offset)
{
	struct standin_bank *bank = gpiochip_get_data(gc);

	mutex_lock(&bank->lock);
	__set_bit(offset, bank->requested);
	mutex_unlock(&bank->lock);
	return 0;
}

static void standin_free(struct gpio_chip *gc, unsigned int offset)
{
	struct standin_bank *bank = gpiochip_get_data(gc);

	mutex_lock(&bank->lock);
	__clear_bit(offset, bank->requested);
	__assign_bit(offset, bank->value, test_bit(offset, bank->pull));
	mutex_unlock(&bank->lock);
}

static ssize_t value_show(struct device *dev, struct device_attribute *attr,
			  char *buf)
{
	struct standin_line *line = container_of(attr, struct standin_line,
						 value);

	return sysfs_emit(buf, "%d\n", standin_get(&line->bank->gc,
						   line->offset));
}

/* Without a store the file would answer writes with EIO; say why instead. */
static ssize_t value_store(struct device *dev, struct device_attribute *attr,
			   const char *buf, size_t len)
{
	return -EPERM;
}

static const char *const pull_names[] = {
	[0] = "pull-down",
	[1] = "pull-up",
};

static ssize_t pull_show(struct device *dev, struct device_attribute *attr,
			 char *buf)
{
	struct standin_line *line = container_of(attr, struct standin_line,
						 pull);
	struct standin_bank *bank = line->bank;
	int pull;

	mutex_lock(&bank->lock);
	pull = test_bit(line->offset, bank->pull);
	mutex_unlock(&bank->lock);
	return sysfs_emit(buf, "%s\n", pull_names[pull]);
}

static ssize_t pull_store(struct device *dev, struct device_attribute *attr,
			  const char *buf, size_t len)
{
	struct standin_line *line = container_of(attr, struct standin_line,
						 pull);
	int pull;

	pull = sysfs_match_string(pull_names, buf);
	if (pull < 0)
		return pull;
	standin_apply_pull(line->bank, line->offset, pull);
	return len;
}

static void standin_remove_files(void *data)
{
	struct standin_bank *bank = data;

	sysfs_remove_groups(&bank->chipdev->kobj, bank->groups);
	put_device(bank->chipdev);
}

static int standin_is_bank_chip(struct device *dev, void *np)
{
	return dev->of_node == np;
}

/*
 * The files go where gpio-sim puts them, on gpiolib's own device of the
 * controller: the child of our device that carries the bank's node.
 */
static int standin_add_files(struct device *dev, struct standin_bank *bank)
{
	unsigned int n = bank->gc.ngpio, i;
	struct standin_line *lines;
	int ret;

	bank->groups = devm_kcalloc(dev, n + 1, sizeof(*bank->groups),
				    GFP_KERNEL);
	lines = devm_kcalloc(dev, n, sizeof(*lines), GFP_KERNEL);
	if (!bank->groups || !lines)
		return -ENOMEM;

	for (i = 0; i < n; i++) {
		struct standin_line *line = &lines[i];

		line->group.name = devm_kasprintf(dev, GFP_KERNEL, "sim_gpio%u",
						  i);
		if (!line->group.name)
			return -ENOMEM;
		line->bank = bank;
		line->offset = i;
		line->value = (struct device_attribute)
			__ATTR(value, 0644, value_show, value_store);
		line->pull = (struct device_attribute)
			__ATTR(pull, 0644, pull_show, pull_store);
		sysfs_attr_init(&line->value.attr);
		sysfs_attr_init(&line->pull.attr);
		line->attrs[0] = &line->value.attr;
		line->attrs[1] = &line->pull.attr;
		line->group.attrs = line->attrs;
		bank->groups[i] = &line->group;
	}

	bank->chipdev = device_find_child(dev, bank->gc.of_node,
					  standin_is_bank_chip);
	if (!bank->chipdev)
		return -ENODEV;
	ret = sysfs_create_groups(&bank->chipdev->kobj, bank->groups);
	if (ret) {
		put_device(bank->chipdev);
		return ret;
	}
	return devm_add_action_or_reset(dev, standin_remove_files, bank);
}

static void standin_mutex_destroy(void *lock)
{
	mutex_destroy(lock);
}

static int standin_add_bank(struct device *dev, struct device_node *np)
{
	struct standin_bank *bank;
	struct gpio_chip *gc;
	const char *label;
	u32 n;
	int ret;

	ret = of_property_read_u32(np, "ngpios", &n);
	if (ret || !n) {
		dev_err(dev, "%pOFn: no ngpios\n", np);
		return -EINVAL;
	}
	if (of_property_read_string(np, "gpio-sim,label", &label)) {
		label = devm_kasprintf(dev, GFP_KERNEL, "%s-%pOFn",
				       dev_name(dev), np);
		if (!label)
			return -ENOMEM;
	}

	bank = devm_kzalloc(dev, sizeof(*bank), GFP_KERNEL);
	if (!bank)
		return -ENOMEM;
	bank->requested = devm_bitmap_zalloc(dev, n, GFP_KERNEL);
	bank->output = devm_bitmap_zalloc(dev, n, GFP_KERNEL);
	bank->value = devm_bitmap_zalloc(dev, n, GFP_KERNEL);
	bank->pull = devm_bitmap_zalloc(dev, n, GFP_KERNEL);
	if (!bank->requested || !bank->output || !bank->value || !bank->pull)
		return -ENOMEM;

	mutex_init(&bank->lock);
	ret = devm_add_action_or_reset(dev, standin_mutex_destroy, &bank->lock);
	if (ret)
		return ret;

	gc = &bank->gc;
	gc->label = label;
	gc->parent = dev;
	gc->of_node = np;
	gc->owner = THIS_MODULE;
	gc->base = -1;
	gc->ngpio = n;
	gc->can_sleep = true;
	gc->request = standin_request;
	gc->free = standin_free;
	gc->get = standin_get;
	gc->set = standin_set;
	gc->direction_input = standin_direction_input;
	gc->direction_output = standin_direction_output;
	gc->get_direction = standin_get_direction;
	gc->set_config = standin_set_config;

	ret = devm_gpiochip_add_data(dev, gc, bank);
	if (ret)
		return ret;
	return standin_add_files(dev, bank);
}

static int standin_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct device_node *np;
	int ret;

	for_each_available_child_of_node(dev->of_node, np) {
		ret = standin_add_bank(dev, np);
		if (ret) {
			of_node_put(np);
			return ret;
		}
	}
	return 0;
}

static const struct of_device_id standin_of_match[] = {
	{ .compatible = "gpio-simulator" },
	{ }
};
MODULE_DEVICE_TABLE(of, standin_of_match);

static struct platform_driver standin_driver = {
	.driver = {
		.name = "gpio-standin",
		.of_match_table = standin_of_match,
	},
	.probe = standin_probe,
};
module_platform_driver(standin_driver);

MODULE_DESCRIPTION("Simulated GPIO banks of the emulated board, for kernels without gpio-sim");
MODULE_LICENSE("GPL");
