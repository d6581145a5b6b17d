/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_MODULE_H
#define HOST_LINUX_MODULE_H

#include <linux/compiler.h>
#include <linux/host_extern.h>
#include <linux/init.h>
#include <linux/mod_devicetable.h>

/*
 * A module on the host is a set of registrations made before main():
 * its init and exit functions, its module information and its device
 * tables.  The test harness loads and unloads it by name.
 */
struct module {
	/* Key of the module's record: all registrations made under one name land in the same record. */
	const char *name;
};

/* The registration macros pass this object's address, so it ties a source's init, exit, tags and
   tables together. */
extern struct module __this_module;
#define THIS_MODULE (&__this_module)

/* Called from constructors, so fn is only stored at that point; it runs when load_module() is
   called. */
HOST_C_BEGIN
void host_module_init_fn(struct module *mod, int (*fn)(void));
/* A module without a stored exit function can be loaded, but unload_module() fails loudly on it. */
void host_module_exit_fn(struct module *mod, void (*fn)(void));
/* Repeated tags are all kept in call order; ModuleInfo::tag() returns the first. */
void host_module_info(struct module *mod, const char *tag, const char *value);
/* Stores the pointer, not the entries, so the table must outlive the record. */
void host_module_of_table(struct module *mod, const struct of_device_id *table);
/* Also kept by pointer; an empty name ends the table. */
void host_module_i2c_table(struct module *mod, const struct i2c_device_id *table);
HOST_C_END

#define __host_ctor(id) static void __attribute__((constructor)) id(void)

#define module_init(fn)							\
	__host_ctor(__host_module_init)					\
	{ host_module_init_fn(THIS_MODULE, fn); }
#define module_exit(fn)							\
	__host_ctor(__host_module_exit)					\
	{ host_module_exit_fn(THIS_MODULE, fn); }

#define __host_modinfo(id, tag, value)					\
	__host_ctor(id) { host_module_info(THIS_MODULE, tag, value); }
#define MODULE_LICENSE(l) __host_modinfo(__UNIQUE_ID(license), "license", l)
#define MODULE_DESCRIPTION(d) __host_modinfo(__UNIQUE_ID(description), "description", d)
#define MODULE_AUTHOR(a) __host_modinfo(__UNIQUE_ID(author), "author", a)

#define MODULE_DEVICE_TABLE(type, name)					\
	__host_ctor(__UNIQUE_ID(devtab_##type))				\
	{ host_module_##type##_table(THIS_MODULE, name); }

#define module_driver(__driver, __register, __unregister)		\
static int __init __driver##_init(void)					\
{									\
	return __register(&(__driver));					\
}									\
module_init(__driver##_init);						\
static void __exit __driver##_exit(void)				\
{									\
	__unregister(&(__driver));					\
}									\
module_exit(__driver##_exit)

#endif
