/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_IO_H
#define HOST_LINUX_IO_H

#include <linux/host_extern.h>
#include <linux/types.h>

HOST_C_BEGIN
void iounmap(volatile void __iomem *addr);
u32 host_readl(const volatile void __iomem *addr);
void host_writel(u32 value, volatile void __iomem *addr);
HOST_C_END

/* Register accesses go through the host so that it can check each one
 * against the mappings it handed out. */
static inline u32 readl(const volatile void __iomem *addr)
{
	return host_readl(addr);
}

static inline void writel(u32 value, volatile void __iomem *addr)
{
	host_writel(value, addr);
}

#endif
