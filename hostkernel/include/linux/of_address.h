/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_OF_ADDRESS_H
#define HOST_LINUX_OF_ADDRESS_H

#include <linux/io.h>
#include <linux/of.h>

/* Maps a node's register range by index; NULL when that fails. */
HOST_C_BEGIN
void __iomem *of_iomap(struct device_node *node, int index);
HOST_C_END

#endif
