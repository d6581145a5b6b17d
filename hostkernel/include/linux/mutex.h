/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_MUTEX_H
#define HOST_LINUX_MUTEX_H

#include <pthread.h>
#include <linux/host_extern.h>
#include <linux/types.h>

/*
 * A real, sleeping lock.  The magic word catches a lock used before
 * mutex_init(); the host aborts on misuse (unlocking a mutex that the
 * caller does not hold, locking one twice).
 */
struct mutex {
	pthread_mutex_t lock;
	unsigned int magic;
};

HOST_C_BEGIN
void mutex_init(struct mutex *lock);
void mutex_lock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
bool mutex_is_locked(struct mutex *lock);
void host_lockdep_assert_held(struct mutex *lock);
HOST_C_END

#define lockdep_assert_held(l) host_lockdep_assert_held(l)

#endif
