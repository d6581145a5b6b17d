/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_INIT_H
#define HOST_LINUX_INIT_H

#include <linux/types.h>

/* Section markers mean nothing on the host; C++ code never sees them. */
#ifndef __cplusplus
#define __init
#define __exit
#endif

#endif
