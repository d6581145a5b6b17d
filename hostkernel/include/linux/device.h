/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_DEVICE_H
#define HOST_LINUX_DEVICE_H

#include <asm/page.h>
#include <linux/compiler.h>
#include <linux/host_extern.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/sysfs.h>
#include <linux/types.h>

/* Gives drivers the device model they compile against: devices with a bound driver and private
   data, attribute files declared by macros, device-managed allocation and logging. An attribute
   callback receives its struct device and reaches the driver's own state through driver_data, so
   that pointer has to be set before a callback relies on it. Code that holds only the embedded
   kobject gets back to the device with kobj_to_dev(). */
struct device;
struct device_node;
struct module;
struct of_device_id;
struct host_device;

struct device_driver {
	const char *name;
	struct module *owner;
	const struct of_device_id *of_match_table;
};

struct device {
	/* Embedded by value, not pointed to: kobj_to_dev() subtracts this member's offset to find the
	   device. */
	struct kobject kobj;
	struct device *parent;
	struct device_node *of_node;
	struct device_driver *driver;
	/* Untyped slot behind dev_set_drvdata() and dev_get_drvdata(); setting it just overwrites the
	   pointer and frees nothing. */
	void *driver_data;
	struct host_device *host;	/* the host layer's side of the device */
};

struct device_attribute {
	struct attribute attr;
	ssize_t (*show)(struct device *dev, struct device_attribute *attr, char *buf);
	ssize_t (*store)(struct device *dev, struct device_attribute *attr,
			 const char *buf, size_t count);
};

#define __ATTR(_name, _mode, _show, _store) {				\
	.attr = { .name = __stringify(_name),				\
		  .mode = VERIFY_OCTAL_PERMISSIONS(_mode) },		\
	.show = _show,							\
	.store = _store,						\
}
/* SYSFS_PREALLOC is ORed in outside VERIFY_OCTAL_PERMISSIONS, so the check sees the permission
   bits alone. */
#define __ATTR_PREALLOC(_name, _mode, _show, _store) {			\
	.attr = { .name = __stringify(_name),				\
		  .mode = SYSFS_PREALLOC | VERIFY_OCTAL_PERMISSIONS(_mode) }, \
	.show = _show,							\
	.store = _store,						\
}
/* The callbacks are found by token pasting: __ATTR_RO(foo) needs a foo_show already declared and
   names the file "foo". */
#define __ATTR_RO(_name) __ATTR(_name, 0444, _name##_show, NULL)
#define __ATTR_WO(_name) __ATTR(_name, 0200, NULL, _name##_store)
#define __ATTR_RW(_name) __ATTR(_name, 0644, _name##_show, _name##_store)
/* Defines a variable without a storage class, so a user who wants it private to the source file
   writes static in front. */
#define DEVICE_ATTR(_name, _mode, _show, _store) \
	struct device_attribute dev_attr_##_name = __ATTR(_name, _mode, _show, _store)
#define DEVICE_ATTR_RO(_name) struct device_attribute dev_attr_##_name = __ATTR_RO(_name)
#define DEVICE_ATTR_WO(_name) struct device_attribute dev_attr_##_name = __ATTR_WO(_name)
#define DEVICE_ATTR_RW(_name) struct device_attribute dev_attr_##_name = __ATTR_RW(_name)

HOST_C_BEGIN
const char *dev_name(const struct device *dev);
const char *dev_driver_string(const struct device *dev);
void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp);
int devm_add_action_or_reset(struct device *dev, void (*action)(void *), void *data);
__printf(2, 3) void _dev_err(const struct device *dev, const char *fmt, ...);
__printf(2, 3) void _dev_warn(const struct device *dev, const char *fmt, ...);
__printf(2, 3) void _dev_info(const struct device *dev, const char *fmt, ...);
HOST_C_END

static inline void *devm_kzalloc(struct device *dev, size_t size, gfp_t gfp)
{
	return devm_kmalloc(dev, size, gfp | __GFP_ZERO);
}

static inline struct device *kobj_to_dev(struct kobject *kobj)
{
	/* Valid only for a kobject that sits inside a struct device; any other yields a bogus pointer. */
	return container_of(kobj, struct device, kobj);
}

static inline void *dev_get_drvdata(const struct device *dev)
{
	return dev->driver_data;
}

static inline void dev_set_drvdata(struct device *dev, void *data)
{
	dev->driver_data = data;
}

#define dev_err(dev, fmt, ...) _dev_err(dev, fmt, ##__VA_ARGS__)
#define dev_warn(dev, fmt, ...) _dev_warn(dev, fmt, ##__VA_ARGS__)
#define dev_info(dev, fmt, ...) _dev_info(dev, fmt, ##__VA_ARGS__)
/* The dead branch lets the compiler check format and arguments, but they are not evaluated at run
   time, so they must not carry needed side effects. */
#define dev_dbg(dev, fmt, ...) \
	do { if (0) _dev_info(dev, fmt, ##__VA_ARGS__); } while (0)

#endif
