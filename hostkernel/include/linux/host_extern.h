/* SPDX-License-Identifier: GPL-2.0 */
/* The host layer is written in C++; its kernel interface has C linkage. */
#ifndef HOST_LINUX_HOST_EXTERN_H
#define HOST_LINUX_HOST_EXTERN_H

#ifdef __cplusplus
#define HOST_C_BEGIN extern "C" {
#define HOST_C_END }
#else
#define HOST_C_BEGIN
#define HOST_C_END
#endif

#endif
