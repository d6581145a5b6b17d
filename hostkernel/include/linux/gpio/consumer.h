/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_GPIO_CONSUMER_H
#define HOST_LINUX_GPIO_CONSUMER_H

#include <linux/host_extern.h>
#include <linux/types.h>

/* Lets a driver claim a GPIO line by connection name, with its starting direction and level
   encoded in flag bits, and then read or set it through the returned descriptor. */
struct device;
struct gpio_desc;

#define GPIOD_FLAGS_BIT_DIR_SET (1 << 0)
#define GPIOD_FLAGS_BIT_DIR_OUT (1 << 1)
#define GPIOD_FLAGS_BIT_DIR_VAL (1 << 2)

/* GPIOD_ASIS lacks the DIR_SET bit and so asks for no direction; GPIOD_OUT_LOW (3) and
   GPIOD_OUT_HIGH (7) differ only in the value bit. */
enum gpiod_flags {
	GPIOD_ASIS = 0,
	GPIOD_IN = GPIOD_FLAGS_BIT_DIR_SET,
	GPIOD_OUT_LOW = GPIOD_FLAGS_BIT_DIR_SET | GPIOD_FLAGS_BIT_DIR_OUT,
	GPIOD_OUT_HIGH = GPIOD_FLAGS_BIT_DIR_SET | GPIOD_FLAGS_BIT_DIR_OUT |
			 GPIOD_FLAGS_BIT_DIR_VAL,
};

HOST_C_BEGIN
struct gpio_desc *__must_check devm_gpiod_get(struct device *dev, const char *con_id,
					      enum gpiod_flags flags);
int gpiod_get_value_cansleep(const struct gpio_desc *desc);
void gpiod_set_value_cansleep(struct gpio_desc *desc, int value);
HOST_C_END

#endif
