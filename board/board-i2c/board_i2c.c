// SPDX-License-Identifier: GPL-2.0
/*
 * Test I2C adapter of the emulated board.
 *
 * The adapter carries two emulated devices, the control microcontroller
 * and the GNSS receiver, and records every transfer.  User space steers
 * both devices and reads the record through debugfs, in "board-i2c":
 *
 *   mcu_answers   "CMD VALUE" sets the answer to a query; read: one
 *                 "0xCC VALUE" line per query command
 *   mcu_settings  one "0xCC VALUE" line per setting command, "-" until
 *                 one came; any write forgets them
 *   mcu_silent    "1": the microcontroller acknowledges nothing
 *   gnss_feed     bytes written join the receiver's output
 *   gnss_pending  the number of bytes the receiver still holds
 *   log           one line per transfer, oldest first; a write empties it
 *   fail_next     "ADDR N": the next N transfers to ADDR fail with -EIO;
 *                 "ADDR N SKIP": the same after SKIP more have passed
 *   functionality the adapter's functionality mask, in hex
 *
 * The microcontroller takes single-message transfers only: a Send Byte
 * of a query command, after which a Receive Byte returns that query's
 * answer, or a Write Byte of a setting command and its data.  Anything
 * else is not acknowledged.  The receiver offers the DDC registers of a
 * u-blox receiver: the byte count at 0xfd (high) and 0xfe (low), and the
 * stream at 0xff, where the register pointer rests once it gets there.
 *
 * A second bus, the one the node's "bsp,second-bus" phandle names,
 * carries the stand-in for the device's low-power controller
 * (board-low-power), which takes no transfers: nothing answers there.
 *
 * All state is guarded by one mutex, taken by the transfer function
 * (under the adapter's bus lock) and by the debugfs handlers.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/debugfs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/kfifo.h>
#include <linux/list.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#define MCU_ADDR	0x30
#define GNSS_ADDR	0x42
#define GNSS_REG_COUNT_HI	0xfd
#define GNSS_REG_COUNT_LO	0xfe
#define GNSS_REG_STREAM	0xff
#define GNSS_FIFO_SIZE	SZ_64K	/* a power of two, as kfifo wants */
#define LOG_MAX_LINES	4096	/* older lines are dropped */
#define LOG_LINE_MAX	128
#define WRITE_MAX	64	/* longest text taken by the small files */

static const u8 mcu_queries[] = { 0x00, 0x01, 0x21, 0x22 };
static const u8 mcu_settings[] = { 0x10, 0x20 };
/* version 1, mode 1 (so a probe finds the device answering), power off */
static const u8 mcu_default_answers[] = { 1, 1, 0, 0 };

struct log_line {
	struct list_head node;
	char text[];
};

struct board_i2c {
	struct i2c_adapter adap;
	struct i2c_adapter second;	/* the bus of the low-power stand-in */
	struct mutex lock;		/* guards all that follows */
	struct dentry *dir;
	u32 functionality;

	u8 answers[ARRAY_SIZE(mcu_queries)];
	int settings[ARRAY_SIZE(mcu_settings)];	/* -1: none received */
	int pending;		/* index of the query sent last, or -1 */
	bool silent;

	struct kfifo stream;
	u8 reg;			/* the receiver's register pointer */
	u16 count_latch;	/* byte count as read at 0xfd */

	u16 fail_addr;
	unsigned int fail_count;
	unsigned int fail_skip;	/* transfers to let pass before failing */

	struct list_head log;
	unsigned int log_lines;
};

static int table_index(const u8 *table, size_t len, u8 cmd)
{
	size_t i;

	for (i = 0; i < len; i++)
		if (table[i] == cmd)
			return i;
	return -1;
}

static int mcu_xfer(struct board_i2c *bi, struct i2c_msg *msgs, int num)
{
	struct i2c_msg *msg = &msgs[0];
	int i;

	if (bi->silent)
		return -ENXIO;
	/* Queries are two transfers; a combined one is not understood. */
	if (num != 1)
		return -EIO;

	if (msg->flags & I2C_M_RD) {
		if (msg->len != 1 || bi->pending < 0)
			return -EIO;
		msg->buf[0] = bi->answers[bi->pending];
		return 0;
	}

	if (msg->len == 1) {
		i = table_index(mcu_queries, ARRAY_SIZE(mcu_queries),
				msg->buf[0]);
		if (i < 0)
			return -EIO;
		bi->pending = i;
		return 0;
	}

	if (msg->len == 2) {
		i = table_index(mcu_settings, ARRAY_SIZE(mcu_settings),
				msg->buf[0]);
		if (i < 0)
			return -EIO;
		bi->settings[i] = msg->buf[1];
		bi->pending = -1;
		return 0;
	}

	return -EIO;
}

static u8 gnss_read_byte(struct board_i2c *bi)
{
	u8 byte;

	switch (bi->reg) {
	case GNSS_REG_COUNT_HI:
		bi->count_latch = min_t(unsigned int, kfifo_len(&bi->stream),
					U16_MAX);
		bi->reg++;
		return bi->count_latch >> 8;
	case GNSS_REG_COUNT_LO:
		bi->reg++;
		return bi->count_latch & 0xff;
	case GNSS_REG_STREAM:
		/* An empty stream reads as 0xff, as the receiver's does. */
		if (!kfifo_get(&bi->stream, &byte))
			return 0xff;
		return byte;
	default:
		bi->reg++;
		return 0;
	}
}

static int gnss_xfer(struct board_i2c *bi, struct i2c_msg *msgs, int num)
{
	int i, k;

	for (i = 0; i < num; i++) {
		struct i2c_msg *msg = &msgs[i];

		if (msg->flags & I2C_M_RD) {
			for (k = 0; k < msg->len; k++)
				msg->buf[k] = gnss_read_byte(bi);
		} else if (msg->len) {
			/* Bytes after the address would be input messages. */
			bi->reg = msg->buf[0];
			bi->count_latch = min_t(unsigned int,
						kfifo_len(&bi->stream),
						U16_MAX);
		}
	}
	return 0;
}

static void log_add(struct board_i2c *bi, struct i2c_msg *msgs, int num,
		    int ret)
{
	struct log_line *line;
	char text[LOG_LINE_MAX];
	size_t n;
	int i, k;

	n = scnprintf(text, sizeof(text), "%02x", msgs[0].addr);
	for (i = 0; i < num; i++) {
		if (i)
			n += scnprintf(text + n, sizeof(text) - n, " +");
		if (msgs[i].flags & I2C_M_RD) {
			n += scnprintf(text + n, sizeof(text) - n, " R %u",
				       msgs[i].len);
			continue;
		}
		n += scnprintf(text + n, sizeof(text) - n, " W");
		for (k = 0; k < msgs[i].len; k++)
			n += scnprintf(text + n, sizeof(text) - n, " %02x",
				       msgs[i].buf[k]);
	}
	if (ret < 0)
		n += scnprintf(text + n, sizeof(text) - n, " (%d)", ret);

	line = kmalloc(struct_size(line, text, n + 1), GFP_KERNEL);
	if (!line)
		return;
	memcpy(line->text, text, n + 1);
	list_add_tail(&line->node, &bi->log);
	if (++bi->log_lines > LOG_MAX_LINES) {
		line = list_first_entry(&bi->log, struct log_line, node);
		list_del(&line->node);
		kfree(line);
		bi->log_lines--;
	}
}

static void log_clear(struct board_i2c *bi)
{
	struct log_line *line, *next;

	list_for_each_entry_safe(line, next, &bi->log, node) {
		list_del(&line->node);
		kfree(line);
	}
	bi->log_lines = 0;
}

/* Whether this transfer to addr is one that fail_next asked to fail. */
static bool fail_this(struct board_i2c *bi, u16 addr)
{
	if (!bi->fail_count || bi->fail_addr != addr)
		return false;
	if (bi->fail_skip) {
		bi->fail_skip--;
		return false;
	}
	bi->fail_count--;
	return true;
}

static int board_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs,
			  int num)
{
	struct board_i2c *bi = i2c_get_adapdata(adap);
	u16 addr = msgs[0].addr;
	int i, ret;

	for (i = 1; i < num; i++)
		if (msgs[i].addr != addr)
			return -EOPNOTSUPP;

	mutex_lock(&bi->lock);
	if (fail_this(bi, addr))
		ret = -EIO;
	else if (addr == MCU_ADDR)
		ret = mcu_xfer(bi, msgs, num);
	else if (addr == GNSS_ADDR)
		ret = gnss_xfer(bi, msgs, num);
	else
		ret = -ENXIO;
	log_add(bi, msgs, num, ret);
	mutex_unlock(&bi->lock);

	return ret < 0 ? ret : num;
}

static u32 board_i2c_functionality(struct i2c_adapter *adap)
{
	struct board_i2c *bi = i2c_get_adapdata(adap);

	return READ_ONCE(bi->functionality);
}

static const struct i2c_algorithm board_i2c_algo = {
	.master_xfer = board_i2c_xfer,
	.functionality = board_i2c_functionality,
};

static int board_i2c_second_xfer(struct i2c_adapter *adap,
				 struct i2c_msg *msgs, int num)
{
	return -ENXIO;
}

static u32 board_i2c_second_functionality(struct i2c_adapter *adap)
{
	return I2C_FUNC_I2C;
}

static const struct i2c_algorithm board_i2c_second_algo = {
	.master_xfer = board_i2c_second_xfer,
	.functionality = board_i2c_second_functionality,
};

/* Copy a short text from user space and split it into two words. */
static int get_two_words(const char __user *ubuf, size_t count,
			 char *buf, char **first, char **second)
{
	char *p;

	if (count >= WRITE_MAX)
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = '\0';
	p = strim(buf);
	*first = strsep(&p, " ");
	*second = p ? skip_spaces(p) : NULL;
	if (!**first || !*second || !**second)
		return -EINVAL;
	return 0;
}

static int mcu_answers_show(struct seq_file *s, void *unused)
{
	struct board_i2c *bi = s->private;
	size_t i;

	mutex_lock(&bi->lock);
	for (i = 0; i < ARRAY_SIZE(mcu_queries); i++)
		seq_printf(s, "0x%02x %u\n", mcu_queries[i], bi->answers[i]);
	mutex_unlock(&bi->lock);
	return 0;
}

static ssize_t mcu_answers_write(struct file *file, const char __user *ubuf,
				 size_t count, loff_t *ppos)
{
	struct board_i2c *bi = file_inode(file)->i_private;
	char buf[WRITE_MAX], *cmd_text, *value_text;
	unsigned int value;
	u8 cmd;
	int i, ret;

	ret = get_two_words(ubuf, count, buf, &cmd_text, &value_text);
	if (ret)
		return ret;
	if (kstrtou8(cmd_text, 16, &cmd) || kstrtouint(value_text, 10, &value) ||
	    value > U8_MAX)
		return -EINVAL;
	i = table_index(mcu_queries, ARRAY_SIZE(mcu_queries), cmd);
	if (i < 0)
		return -EINVAL;

	mutex_lock(&bi->lock);
	bi->answers[i] = value;
	mutex_unlock(&bi->lock);
	return count;
}

static int mcu_settings_show(struct seq_file *s, void *unused)
{
	struct board_i2c *bi = s->private;
	size_t i;

	mutex_lock(&bi->lock);
	for (i = 0; i < ARRAY_SIZE(mcu_settings); i++) {
		if (bi->settings[i] < 0)
			seq_printf(s, "0x%02x -\n", mcu_settings[i]);
		else
			seq_printf(s, "0x%02x %d\n", mcu_settings[i],
				   bi->settings[i]);
	}
	mutex_unlock(&bi->lock);
	return 0;
}

static void mcu_settings_forget(struct board_i2c *bi)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(mcu_settings); i++)
		bi->settings[i] = -1;
}

static ssize_t mcu_settings_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	struct board_i2c *bi = file_inode(file)->i_private;

	mutex_lock(&bi->lock);
	mcu_settings_forget(bi);
	mutex_unlock(&bi->lock);
	return count;
}

static int mcu_silent_show(struct seq_file *s, void *unused)
{
	struct board_i2c *bi = s->private;

	mutex_lock(&bi->lock);
	seq_printf(s, "%d\n", bi->silent);
	mutex_unlock(&bi->lock);
	return 0;
}

static ssize_t mcu_silent_write(struct file *file, const char __user *ubuf,
				size_t count, loff_t *ppos)
{
	struct board_i2c *bi = file_inode(file)->i_private;
	bool silent;
	int ret;

	ret = kstrtobool_from_user(ubuf, count, &silent);
	if (ret)
		return ret;
	mutex_lock(&bi->lock);
	bi->silent = silent;
	mutex_unlock(&bi->lock);
	return count;
}

static ssize_t gnss_feed_write(struct file *file, const char __user *ubuf,
			       size_t count, loff_t *ppos)
{
	struct board_i2c *bi = file_inode(file)->i_private;
	size_t done = 0, chunk;
	unsigned int taken;
	u8 *buf;

	buf = kmalloc(PAGE_SIZE, GFP_KERNEL);
	if (!buf)
		return -ENOMEM;
	/* Copy outside the lock: a page fault must not wait on the bus. */
	while (done < count) {
		chunk = min_t(size_t, count - done, PAGE_SIZE);
		if (copy_from_user(buf, ubuf + done, chunk)) {
			done = done ? done : -EFAULT;
			break;
		}
		mutex_lock(&bi->lock);
		taken = kfifo_in(&bi->stream, buf, chunk);
		mutex_unlock(&bi->lock);
		done += taken;
		if (taken < chunk) {
			done = done ? done : -ENOSPC;
			break;
		}
	}
	kfree(buf);
	return done;
}

static int gnss_pending_show(struct seq_file *s, void *unused)
{
	struct board_i2c *bi = s->private;

	mutex_lock(&bi->lock);
	seq_printf(s, "%u\n", kfifo_len(&bi->stream));
	mutex_unlock(&bi->lock);
	return 0;
}

static int log_show(struct seq_file *s, void *unused)
{
	struct board_i2c *bi = s->private;
	struct log_line *line;

	mutex_lock(&bi->lock);
	list_for_each_entry(line, &bi->log, node)
		seq_printf(s, "%s\n", line->text);
	mutex_unlock(&bi->lock);
	return 0;
}

static ssize_t log_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	struct board_i2c *bi = file_inode(file)->i_private;

	mutex_lock(&bi->lock);
	log_clear(bi);
	mutex_unlock(&bi->lock);
	return count;
}

static int fail_next_show(struct seq_file *s, void *unused)
{
	struct board_i2c *bi = s->private;

	mutex_lock(&bi->lock);
	if (bi->fail_count)
		seq_printf(s, "%02x %u %u\n", bi->fail_addr, bi->fail_count,
			   bi->fail_skip);
	mutex_unlock(&bi->lock);
	return 0;
}

static ssize_t fail_next_write(struct file *file, const char __user *ubuf,
			       size_t count, loff_t *ppos)
{
	struct board_i2c *bi = file_inode(file)->i_private;
	char buf[WRITE_MAX], *addr_text, *rest, *count_text;
	unsigned int fails, skip = 0;
	u16 addr;
	int ret;

	ret = get_two_words(ubuf, count, buf, &addr_text, &rest);
	if (ret)
		return ret;
	count_text = strsep(&rest, " ");
	if (kstrtou16(addr_text, 16, &addr) || addr > 0x7f ||
	    kstrtouint(count_text, 10, &fails) ||
	    (rest && kstrtouint(skip_spaces(rest), 10, &skip)))
		return -EINVAL;

	mutex_lock(&bi->lock);
	bi->fail_addr = addr;
	bi->fail_count = fails;
	bi->fail_skip = skip;
	mutex_unlock(&bi->lock);
	return count;
}

static int functionality_show(struct seq_file *s, void *unused)
{
	struct board_i2c *bi = s->private;

	seq_printf(s, "0x%08x\n", READ_ONCE(bi->functionality));
	return 0;
}

static ssize_t functionality_write(struct file *file, const char __user *ubuf,
				   size_t count, loff_t *ppos)
{
	struct board_i2c *bi = file_inode(file)->i_private;
	u32 func;
	int ret;

	ret = kstrtou32_from_user(ubuf, count, 16, &func);
	if (ret)
		return ret;
	WRITE_ONCE(bi->functionality, func);
	return count;
}

/* A file with a seq_file show and an optional write handler. */
#define BOARD_I2C_FILE(name, writer)					\
static int name##_open(struct inode *inode, struct file *file)		\
{									\
	return single_open(file, name##_show, inode->i_private);	\
}									\
static const struct file_operations name##_fops = {			\
	.owner = THIS_MODULE,						\
	.open = name##_open,						\
	.read = seq_read,						\
	.write = writer,						\
	.llseek = seq_lseek,						\
	.release = single_release,					\
}

BOARD_I2C_FILE(mcu_answers, mcu_answers_write);
BOARD_I2C_FILE(mcu_settings, mcu_settings_write);
BOARD_I2C_FILE(mcu_silent, mcu_silent_write);
BOARD_I2C_FILE(gnss_pending, NULL);
BOARD_I2C_FILE(log, log_write);
BOARD_I2C_FILE(fail_next, fail_next_write);
BOARD_I2C_FILE(functionality, functionality_write);

static const struct file_operations gnss_feed_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = gnss_feed_write,
	.llseek = no_llseek,
};

static const struct {
	const char *name;
	umode_t mode;
	const struct file_operations *fops;
} board_i2c_files[] = {
	{ "mcu_answers", 0644, &mcu_answers_fops },
	{ "mcu_settings", 0644, &mcu_settings_fops },
	{ "mcu_silent", 0644, &mcu_silent_fops },
	{ "gnss_feed", 0200, &gnss_feed_fops },
	{ "gnss_pending", 0444, &gnss_pending_fops },
	{ "log", 0644, &log_fops },
	{ "fail_next", 0644, &fail_next_fops },
	{ "functionality", 0644, &functionality_fops },
};

static void board_i2c_release(void *data)
{
	struct board_i2c *bi = data;

	/* debugfs waits for running handlers before the state goes. */
	debugfs_remove_recursive(bi->dir);
	log_clear(bi);
	kfifo_free(&bi->stream);
}

/* devm_i2c_add_adapter() arrived after 5.10; this serves both kernels. */
static void board_i2c_del_adapter(void *adap)
{
	i2c_del_adapter(adap);
}

/* One of the device's buses, deleted again when the device unbinds. */
static int board_i2c_add_bus(struct device *dev, struct i2c_adapter *adap,
			     const struct i2c_algorithm *algo,
			     struct device_node *np, const char *name)
{
	int ret;

	adap->owner = THIS_MODULE;
	adap->algo = algo;
	adap->dev.parent = dev;
	adap->dev.of_node = np;
	strscpy(adap->name, name, sizeof(adap->name));

	/* Registering the adapter creates the clients of the node. */
	ret = i2c_add_adapter(adap);
	if (ret)
		return ret;
	return devm_add_action_or_reset(dev, board_i2c_del_adapter, adap);
}

static void board_i2c_put_node(void *np)
{
	of_node_put(np);
}

/*
 * The second bus takes its number from the device tree's i2c aliases and
 * its clients from the node the phandle names; a tree without the phandle
 * has no second bus.
 */
static int board_i2c_add_second(struct device *dev, struct board_i2c *bi)
{
	struct device_node *np;
	int ret;

	np = of_parse_phandle(dev->of_node, "bsp,second-bus", 0);
	if (!np)
		return 0;
	ret = devm_add_action_or_reset(dev, board_i2c_put_node, np);
	if (ret)
		return ret;
	return board_i2c_add_bus(dev, &bi->second, &board_i2c_second_algo, np,
				 "board-i2c second bus");
}

static int board_i2c_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct board_i2c *bi;
	size_t i;
	int ret;

	bi = devm_kzalloc(dev, sizeof(*bi), GFP_KERNEL);
	if (!bi)
		return -ENOMEM;

	mutex_init(&bi->lock);
	INIT_LIST_HEAD(&bi->log);
	bi->functionality = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
	memcpy(bi->answers, mcu_default_answers, sizeof(bi->answers));
	mcu_settings_forget(bi);
	bi->pending = -1;
	bi->reg = GNSS_REG_STREAM;

	ret = kfifo_alloc(&bi->stream, GNSS_FIFO_SIZE, GFP_KERNEL);
	if (ret)
		return ret;

	bi->dir = debugfs_create_dir("board-i2c", NULL);
	for (i = 0; i < ARRAY_SIZE(board_i2c_files); i++)
		debugfs_create_file(board_i2c_files[i].name,
				    board_i2c_files[i].mode, bi->dir, bi,
				    board_i2c_files[i].fops);

	ret = devm_add_action_or_reset(dev, board_i2c_release, bi);
	if (ret)
		return ret;

	i2c_set_adapdata(&bi->adap, bi);
	ret = board_i2c_add_bus(dev, &bi->adap, &board_i2c_algo, dev->of_node,
				"board-i2c");
	if (ret)
		return ret;
	ret = board_i2c_add_second(dev, bi);
	if (ret)
		return ret;

	dev_info(dev, "test adapter i2c-%d ready\n", bi->adap.nr);
	return 0;
}

static const struct of_device_id board_i2c_of_match[] = {
	{ .compatible = "bsp,board-i2c" },
	{ }
};
MODULE_DEVICE_TABLE(of, board_i2c_of_match);

static struct platform_driver board_i2c_driver = {
	.probe = board_i2c_probe,
	.driver = {
		.name = "board-i2c",
		.of_match_table = board_i2c_of_match,
	},
};
module_platform_driver(board_i2c_driver);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test I2C adapter of the emulated board");
