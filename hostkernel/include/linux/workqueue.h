/* SPDX-License-Identifier: GPL-2.0 */
#ifndef HOST_LINUX_WORKQUEUE_H
#define HOST_LINUX_WORKQUEUE_H

#include <linux/host_extern.h>
#include <linux/kernel.h>
#include <linux/types.h>

/* Delayed work on virtual time: a driver embeds a delayed_work, sets its callback with
   INIT_DELAYED_WORK, then queues or cancels it. The callback receives the inner work_struct and
   gets back to the delayed_work through to_delayed_work(). */
struct work_struct;
struct workqueue_struct;
typedef void (*work_func_t)(struct work_struct *work);

struct work_struct {
	/* Holds just the callback; the queue state and due time live in clock.cpp, keyed by the item's
	   address. */
	work_func_t func;
};

struct delayed_work {
	struct work_struct work;
};

#define WORK_CPU_UNBOUND 64

HOST_C_BEGIN
extern struct workqueue_struct *system_wq;
void host_init_delayed_work(struct delayed_work *dwork, work_func_t func);
/* Returns false, leaving the due time as it was, when the item is already queued or being
   canceled. */
bool queue_delayed_work_on(int cpu, struct workqueue_struct *wq,
			   struct delayed_work *dwork, unsigned long delay);
bool cancel_delayed_work_sync(struct delayed_work *dwork);
HOST_C_END

#define INIT_DELAYED_WORK(_work, _func) host_init_delayed_work((_work), (_func))

static inline struct delayed_work *to_delayed_work(struct work_struct *work)
{
	return container_of(work, struct delayed_work, work);
}

static inline bool queue_delayed_work(struct workqueue_struct *wq,
				      struct delayed_work *dwork, unsigned long delay)
{
	return queue_delayed_work_on(WORK_CPU_UNBOUND, wq, dwork, delay);
}

static inline bool schedule_delayed_work(struct delayed_work *dwork, unsigned long delay)
{
	return queue_delayed_work(system_wq, dwork, delay);
}

#endif
