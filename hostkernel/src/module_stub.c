// SPDX-License-Identifier: GPL-2.0
/* Compiled into each module on the host, as modpost's .mod.c is. */
#include <linux/module.h>

struct module __this_module = {
	.name = KBUILD_MODNAME,
};
