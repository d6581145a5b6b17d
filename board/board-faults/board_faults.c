// SPDX-License-Identifier: GPL-2.0
/*
 * Deliberate faults for the emulated board's checking kernel.
 *
 * Writing to a file in debugfs "board-faults" commits one fault, of the
 * kind the file is named after, that KASAN or UBSAN reports, or that the
 * hung-task or soft-lockup detector does:
 *
 *   slab-out-of-bounds   writes the byte past the end of a kmalloc'd buffer
 *   use-after-free       reads the first byte of a buffer after kfree
 *   shift-out-of-bounds  shifts a 32-bit value by 32
 *   hang                 blocks the writer uninterruptibly, for good
 *   lockup               holds the processor, preemption off, for 40 s
 *
 * The tests load it only on a boot of its own, to prove that the board's
 * kernel-log check fails on each report, and that a hang or a lockup is
 * reported on the console with where its task stood.  It refuses to load
 * on a kernel without KASAN, where the faults would go unseen and could
 * do harm.  The buffer is 60 bytes, so kmalloc serves it from a 64-byte
 * object and the byte past its end is slack that nothing else uses; the
 * freed buffer is only read.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/completion.h>
#include <linux/compiler.h>
#include <linux/delay.h>
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/types.h>

#define BUF_SIZE	60

struct board_fault {
	const char *name;
	void (*commit)(void);
};

static struct dentry *faults_dir;

/*
 * OPTIMIZER_HIDE_VAR keeps the compiler from seeing the size, the pointer
 * or the shift count, so it can neither refuse the access at build time
 * nor drop it; READ_ONCE and WRITE_ONCE keep the access itself.
 */
static noinline void commit_slab_out_of_bounds(void)
{
	size_t size = BUF_SIZE;
	char *buf;

	buf = kmalloc(size, GFP_KERNEL);
	if (!buf)
		return;
	OPTIMIZER_HIDE_VAR(buf);
	OPTIMIZER_HIDE_VAR(size);
	WRITE_ONCE(buf[size], 'x');
	kfree(buf);
}

static noinline void commit_use_after_free(void)
{
	char *buf;

	buf = kmalloc(BUF_SIZE, GFP_KERNEL);
	if (!buf)
		return;
	kfree(buf);
	OPTIMIZER_HIDE_VAR(buf);
	(void)READ_ONCE(buf[0]);
}

static noinline void commit_shift_out_of_bounds(void)
{
	static u32 sink;
	unsigned int count = 32;
	u32 value = 1;

	OPTIMIZER_HIDE_VAR(count);
	OPTIMIZER_HIDE_VAR(value);
	WRITE_ONCE(sink, value << count);
}

/* Nothing completes it: the writer waits in state D until the board ends. */
static DECLARE_COMPLETION(never);

static noinline void commit_hang(void)
{
	wait_for_completion(&never);
}

/* Twice the soft-lockup detector's 20 s, so that it reports long before. */
static noinline void commit_lockup(void)
{
	preempt_disable();
	mdelay(40000);
	preempt_enable();
}

static const struct board_fault faults[] = {
	{ "slab-out-of-bounds", commit_slab_out_of_bounds },
	{ "use-after-free", commit_use_after_free },
	{ "shift-out-of-bounds", commit_shift_out_of_bounds },
	{ "hang", commit_hang },
	{ "lockup", commit_lockup },
};

static ssize_t fault_write(struct file *file, const char __user *ubuf,
			   size_t count, loff_t *ppos)
{
	const struct board_fault *fault = file->private_data;

	pr_info("committing %s\n", fault->name);
	fault->commit();
	return count;
}

static const struct file_operations fault_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = fault_write,
	.llseek = no_llseek,
};

static int __init board_faults_init(void)
{
	size_t i;

	if (!IS_ENABLED(CONFIG_KASAN)) {
		pr_err("this kernel has no KASAN to report the faults\n");
		return -ENODEV;
	}

	faults_dir = debugfs_create_dir("board-faults", NULL);
	for (i = 0; i < ARRAY_SIZE(faults); i++)
		debugfs_create_file(faults[i].name, 0200, faults_dir,
				    (void *)&faults[i], &fault_fops);
	return 0;
}
module_init(board_faults_init);

static void __exit board_faults_exit(void)
{
	debugfs_remove_recursive(faults_dir);
}
module_exit(board_faults_exit);

MODULE_DESCRIPTION("Deliberate memory faults for the emulated board's checking kernel");
MODULE_LICENSE("GPL");
