/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_JIFFIES_H
#define HOST_LINUX_JIFFIES_H

#include <linux/host_extern.h>

/* Sets the tick rate to 100 per second, 10 ms each, and converts milliseconds to ticks. */
#define HZ 100

HOST_C_BEGIN
unsigned long host_jiffies(void);
HOST_C_END

#define jiffies host_jiffies()

static inline unsigned long msecs_to_jiffies(unsigned int m)
{
	/* Rounds up so that a short nonzero wait never becomes 0 ticks: 1 ms gives 1, 11 ms gives 2. */
	return (m + (1000 / HZ) - 1) / (1000 / HZ);
}

#endif
