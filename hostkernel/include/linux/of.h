/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_OF_H
#define HOST_LINUX_OF_H

#include <linux/host_extern.h>
#include <linux/mod_devicetable.h>
#include <linux/types.h>

/* Finds device-tree nodes and counts references to them: what of_find_node_by_name() or
   of_node_get() returns is given back with of_node_put(). */
struct device_node;

HOST_C_BEGIN
struct device_node *of_find_node_by_name(struct device_node *from, const char *name);
struct device_node *of_node_get(struct device_node *node);
void of_node_put(struct device_node *node);
HOST_C_END

#define of_match_ptr(ptr) (ptr)

#endif
