/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_DELAY_H
#define HOST_LINUX_DELAY_H

#include <linux/host_extern.h>

/* Waits advance the host's virtual clock instead of spending time. */
HOST_C_BEGIN
void udelay(unsigned long usecs);
void mdelay(unsigned long msecs);
void msleep(unsigned int msecs);
HOST_C_END

#endif
