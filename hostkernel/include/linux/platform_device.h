/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_PLATFORM_DEVICE_H
#define HOST_LINUX_PLATFORM_DEVICE_H

#include <linux/device.h>
#include <linux/module.h>

/* Platform devices and drivers embed the generic device and device_driver, so the driver core
   works on the inner part and container_of() recovers the outer one. */
struct platform_device {
	const char *name;
	int id;
	struct device dev;
};

struct platform_driver {
	/* Returns 0 to bind or a negative error; the driver core fails loudly on a positive value. */
	int (*probe)(struct platform_device *pdev);
	/* May be NULL. A nonzero result is recorded, but the device is unbound all the same. */
	int (*remove)(struct platform_device *pdev);
	struct device_driver driver;
};

#define to_platform_device(x) container_of((x), struct platform_device, dev)

HOST_C_BEGIN
int __platform_driver_register(struct platform_driver *drv, struct module *owner);
void platform_driver_unregister(struct platform_driver *drv);
HOST_C_END

#define platform_driver_register(drv) __platform_driver_register(drv, THIS_MODULE)

static inline void *platform_get_drvdata(const struct platform_device *pdev)
{
	return dev_get_drvdata(&pdev->dev);
}

static inline void platform_set_drvdata(struct platform_device *pdev, void *data)
{
	dev_set_drvdata(&pdev->dev, data);
}

#define module_platform_driver(__platform_driver) \
	module_driver(__platform_driver, platform_driver_register, platform_driver_unregister)

#endif
