// SPDX-License-Identifier: GPL-2.0
/*
 * u-blox M8 GNSS receiver on I2C: its NMEA output, one sentence per read.
 *
 * The receiver's DDC interface has a byte count at registers 0xfd (high
 * byte) and 0xfe and its output stream at 0xff.  Reading the count leaves
 * the register pointer at 0xff, where it rests, so plain reads return the
 * stream.  Every 500 ms the poll cycle reads as much of what is ready as
 * there is room for into a buffer, in pieces of 4 bytes, and signals
 * dump_message while a complete sentence is held.  A read of dump_message
 * takes out the oldest sentence, "$" up to the "\r" that a "\n" follows.
 *
 * data_mutex is held by the poll cycle across all of its transfers and by
 * a read across search, copy and removal, so readers only ever see whole
 * cycles and take whole sentences.
 *
 * dump_message is a binary attribute, so that its read sees the file
 * position: a text attribute reads through seq_file, which replays show
 * for a read or seek at any other offset than its own and retries that
 * for as long as show fails with -EAGAIN.  A read from offset 0 takes a
 * sentence.  A read at any other offset takes nothing: it returns the rest
 * of a text that the same open file read only part of, or end of file.
 * Each rest waits in a slot that holds a reference to its open file, so
 * that no other open can come to have that file's address meanwhile.
 */

#include <linux/device.h>
#include <linux/file.h>
#include <linux/fs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/string.h>
#include <linux/swab.h>
#include <linux/sysfs.h>
#include <linux/workqueue.h>

#include "../compat.h"

#define NAVTAP_BUF_SIZE		4096
#define NAVTAP_REG_COUNT	0xfd	/* bytes ready: 0xfd high, 0xfe low */
#define NAVTAP_REG_STREAM	0xff
#define NAVTAP_PIECE		4	/* bytes per stream transfer */
#define NAVTAP_POLL_DELAY	50	/* jiffies: 500 ms at HZ 100 */
#define NAVTAP_RESTS		4	/* open files reading a text in pieces */

/* The rest of a text that an open file has read only part of. */
struct navtap_rest {
	struct file *filp;		/* a reference; NULL when free */
	unsigned long taken;		/* when: the oldest goes first */
	int len;
	char *text;
};

struct navtap_chip {
	struct i2c_client *client;
	struct mutex data_mutex;	/* guards all below */
	int data_size;
	int data_len;
	char *data_buf;
	struct delayed_work read_work;
	bool gone;			/* remove has begun: reads fail */
	unsigned long texts_taken;
	struct navtap_rest rests[NAVTAP_RESTS];
};

/* One byte always stays free, for the NUL after the bytes held. */
static int navtap_free(struct navtap_chip *chip)
{
	return chip->data_size - 1 - chip->data_len;
}

/*
 * Position of the first "$", or data_len when there is none.  The searches
 * take the bytes held as bytes, not as a string: the receiver's binary
 * messages are full of zeros.
 */
static int navtap_sentence_start(struct navtap_chip *chip)
{
	char *s = memchr(chip->data_buf, '$', chip->data_len);

	return s ? s - chip->data_buf : chip->data_len;
}

/*
 * Position of the "\r" that ends the sentence beginning at start, or -1
 * while that sentence is incomplete: a "\n" must follow the "\r", though
 * not necessarily at once.
 */
static int navtap_sentence_end(struct navtap_chip *chip, int start)
{
	char *buf = chip->data_buf;
	int len = chip->data_len;
	char *cr;

	cr = memchr(buf + start, '\r', len - start);
	if (!cr || !memchr(cr, '\n', len - (cr - buf)))
		return -1;

	return cr - buf;
}

static bool navtap_has_sentence(struct navtap_chip *chip)
{
	return navtap_sentence_end(chip, navtap_sentence_start(chip)) >= 0;
}

/* Drops the oldest count bytes held; the buffer is compacted, not a ring. */
static void navtap_consume(struct navtap_chip *chip, int count)
{
	chip->data_len -= count;
	memmove(chip->data_buf, chip->data_buf + count, chip->data_len);
	chip->data_buf[chip->data_len] = 0;
}

/*
 * Appends what the receiver has ready, as much as there is room for.  The
 * bytes of a cycle count only when every piece has arrived: after a failed
 * or empty piece the stream has a hole, and what lies at its place in the
 * buffer is left from earlier sentences.
 */
static void navtap_fetch(struct navtap_chip *chip)
{
	struct i2c_client *client = chip->client;
	char *dst = chip->data_buf + chip->data_len;
	int ready, n, k, size, ret;

	ready = i2c_smbus_read_word_data(client, NAVTAP_REG_COUNT);
	if (ready < 0) {
		dev_err(&client->dev,
			"Unable to read available bytes - error %d\n", ready);
		return;
	}

	/* The word's first byte is the count's high byte. */
	n = min(navtap_free(chip), (int)swab16(ready));
	for (k = 0; k < n; k += size) {
		size = min(n - k, NAVTAP_PIECE);
		ret = i2c_transfer_buffer_flags(client, dst + k, size,
						I2C_M_RD | I2C_M_DMA_SAFE);
		if (ret < 0) {
			dev_err(&client->dev,
				"Unable to read data - error %d\n", ret);
			return;
		}
		if (ret != size) {
			dev_err(&client->dev, "Only read %d/%d bytes\n",
				ret, size);
			return;
		}
	}

	chip->data_len += n;
	chip->data_buf[chip->data_len] = 0;
}

static void navtap_read_message(struct work_struct *work)
{
	struct navtap_chip *chip = container_of(to_delayed_work(work),
						struct navtap_chip, read_work);

	mutex_lock(&chip->data_mutex);

	/*
	 * A full buffer without a sentence can never end one: drop it, or
	 * nothing would be read again until somebody reads dump_message.
	 */
	if (!navtap_free(chip) && !navtap_has_sentence(chip))
		navtap_consume(chip, chip->data_len);

	if (navtap_free(chip))
		navtap_fetch(chip);

	/* Again every cycle, for as long as a sentence waits. */
	if (navtap_has_sentence(chip))
		sysfs_notify(&chip->client->dev.kobj, NULL, "dump_message");

	mutex_unlock(&chip->data_mutex);

	schedule_delayed_work(&chip->read_work, NAVTAP_POLL_DELAY);
}

static struct navtap_rest *navtap_find_rest(struct navtap_chip *chip,
					    struct file *filp)
{
	int i;

	for (i = 0; i < NAVTAP_RESTS; i++)
		if (chip->rests[i].filp == filp)
			return &chip->rests[i];
	return NULL;
}

static void navtap_drop_rest(struct navtap_rest *rest)
{
	if (rest->filp)
		fput(rest->filp);
	rest->filp = NULL;
}

/* A free slot, or else the one that has waited longest. */
static struct navtap_rest *navtap_claim_rest(struct navtap_chip *chip)
{
	struct navtap_rest *rest = navtap_find_rest(chip, NULL);
	int i;

	if (!rest) {
		rest = &chip->rests[0];
		for (i = 1; i < NAVTAP_RESTS; i++)
			if (chip->rests[i].taken < rest->taken)
				rest = &chip->rests[i];
		navtap_drop_rest(rest);
	}
	return rest;
}

/* A read from offset 0: the oldest sentence, or -EAGAIN. */
static ssize_t navtap_take(struct navtap_chip *chip, struct file *filp,
			   char *buf, size_t count)
{
	struct navtap_rest *rest = navtap_find_rest(chip, filp);
	int start, end, len;

	/* Back at the start, the open file is done with its last text. */
	if (rest)
		navtap_drop_rest(rest);

	start = navtap_sentence_start(chip);
	end = navtap_sentence_end(chip, start);
	if (end < 0) {
		/*
		 * Only what lies before the "$" can never be returned; the
		 * sentence from there on is still arriving, unless it fills
		 * the buffer already.
		 */
		navtap_consume(chip, navtap_free(chip) ? start : chip->data_len);
		return -EAGAIN;
	}

	/* As received: the text may hold any byte, NUL included. */
	len = end - start;
	if (count < (size_t)len) {
		rest = navtap_claim_rest(chip);
		rest->filp = get_file(filp);
		rest->taken = ++chip->texts_taken;
		rest->len = len;
		memcpy(rest->text, chip->data_buf + start, len);
		len = count;
	}
	memcpy(buf, chip->data_buf + start, len);

	/* The "\r" and all after it stay; the next read skips them. */
	navtap_consume(chip, end);

	return len;
}

/* A read from any other offset: the rest of the open file's text, if any. */
static ssize_t navtap_read_rest(struct navtap_chip *chip, struct file *filp,
				char *buf, loff_t off, size_t count)
{
	struct navtap_rest *rest = navtap_find_rest(chip, filp);
	size_t len;

	if (!rest || off >= rest->len)
		return 0;

	len = min_t(size_t, count, rest->len - off);
	memcpy(buf, rest->text + off, len);
	if (off + len == rest->len)
		navtap_drop_rest(rest);

	return len;
}

static ssize_t navtap_dump_message_read(struct file *filp,
					struct kobject *kobj,
					struct bin_attribute *attr,
					char *buf, loff_t off, size_t count)
{
	struct navtap_chip *chip = dev_get_drvdata(kobj_to_dev(kobj));
	ssize_t ret;

	mutex_lock(&chip->data_mutex);
	if (chip->gone)
		ret = -ENODEV;
	else if (off == 0)
		ret = navtap_take(chip, filp, buf, count);
	else
		ret = navtap_read_rest(chip, filp, buf, off, count);
	mutex_unlock(&chip->data_mutex);

	return ret;
}

static ssize_t navtap_post_result_show(struct device *dev,
				       struct device_attribute *attr,
				       char *buf)
{
	return sysfs_emit(buf, "failed\n");
}

static struct bin_attribute navtap_dump_message =
	__BIN_ATTR(dump_message, 0444, navtap_dump_message_read, NULL, 0);
static struct device_attribute navtap_post_result =
	__ATTR(post_result, 0444, navtap_post_result_show, NULL);

static struct attribute *navtap_attributes[] = {
	&navtap_post_result.attr,
	NULL
};

static struct bin_attribute *navtap_bin_attributes[] = {
	&navtap_dump_message,
	NULL
};

static const struct attribute_group navtap_group = {
	.attrs = navtap_attributes,
	.bin_attrs = navtap_bin_attributes,
};

static int navtap_probe(struct i2c_client *client,
			const struct i2c_device_id *id)
{
	struct device *dev = &client->dev;
	struct navtap_chip *chip;
	char *rests;
	int i, ret;

	if (!i2c_check_functionality(client->adapter, I2C_FUNC_SMBUS_BYTE_DATA))
		return -ENODEV;

	chip = devm_kzalloc(dev, sizeof(*chip), GFP_KERNEL);
	if (!chip)
		return -ENOMEM;

	chip->client = client;
	mutex_init(&chip->data_mutex);
	chip->data_size = NAVTAP_BUF_SIZE;
	chip->data_len = 0;
	chip->data_buf = devm_kzalloc(dev, chip->data_size, GFP_KERNEL);
	if (!chip->data_buf)
		return -ENOMEM;
	rests = devm_kzalloc(dev, NAVTAP_RESTS * chip->data_size, GFP_KERNEL);
	if (!rests)
		return -ENOMEM;
	for (i = 0; i < NAVTAP_RESTS; i++)
		chip->rests[i].text = rests + i * chip->data_size;

	/* In place before the files exist: a read may come at once. */
	INIT_DELAYED_WORK(&chip->read_work, navtap_read_message);
	i2c_set_clientdata(client, chip);

	ret = sysfs_create_group(&dev->kobj, &navtap_group);
	if (ret)
		return ret;

	dev_info(dev, "navtap controller created\n");

	/* A silent receiver is reported, and polled all the same. */
	if (i2c_smbus_read_byte_data(client, NAVTAP_REG_STREAM) < 0)
		dev_err(dev, "Unable to communicate with device\n");

	schedule_delayed_work(&chip->read_work, NAVTAP_POLL_DELAY);

	return 0;
}

static int navtap_remove(struct i2c_client *client)
{
	struct navtap_chip *chip = i2c_get_clientdata(client);
	struct kobject *kobj = &client->dev.kobj;
	struct kernfs_node *kn;
	int i;

	/* The cycle first: it signals a file of the group. */
	cancel_delayed_work_sync(&chip->read_work);

	mutex_lock(&chip->data_mutex);
	chip->gone = true;
	mutex_unlock(&chip->data_mutex);

	/*
	 * Removing a file wakes no task in poll on it: signal it before, so
	 * that pollers wake and their reads fail, and again once it is gone,
	 * for any task that went back to poll in between; a poll of a
	 * removed file answers at once with POLLERR and POLLPRI.
	 */
	kn = sysfs_get_dirent(kobj->sd, "dump_message");
	if (kn)
		sysfs_notify_dirent(kn);
	sysfs_remove_group(kobj, &navtap_group);
	if (kn) {
		sysfs_notify_dirent(kn);
		sysfs_put(kn);
	}

	/* No read runs now: the open files waiting for a rest are let go. */
	for (i = 0; i < NAVTAP_RESTS; i++)
		navtap_drop_rest(&chip->rests[i]);

	return 0;
}

DEFINE_I2C_REMOVE(navtap_remove)

static const struct of_device_id navtap_of_match[] = {
	{ .compatible = "ublox,m8" },
	{ }
};
MODULE_DEVICE_TABLE(of, navtap_of_match);

static const struct i2c_device_id navtap_idtable[] = {
	{ "navtap", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, navtap_idtable);

static struct i2c_driver navtap_driver = {
	.probe = navtap_probe,
	.remove = I2C_REMOVE(navtap_remove),
	.driver = {
		.name = "navtap",
		.of_match_table = navtap_of_match,
	},
	.id_table = navtap_idtable,
};
module_i2c_driver(navtap_driver);

MODULE_DESCRIPTION("UBlox M8 Control Driver");
MODULE_LICENSE("GPL");
