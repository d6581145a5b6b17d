/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Control lines published as sysfs attributes.
 *
 * A board driver describes its GPIO lines, its attribute files, its words
 * and messages as constant tables; the probe, remove, show and store code
 * here is compiled into each board module, so no module depends on another.
 */
#ifndef CTRL_LINE_H
#define CTRL_LINE_H

#include <linux/device.h>
#include <linux/gpio/consumer.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>

/* One named line of a board, at its slot in the line record. */
struct ctrl_line {
	const char *con_id;
	enum gpiod_flags flags;		/* GPIOD_IN or GPIOD_OUT_LOW */
};

/* The words a line attribute takes and shows. */
struct ctrl_line_words {
	const char *on;			/* store word for logical 1 */
	const char *off;		/* store word for logical 0 */
	const char *shown_on;
	const char *shown_off;
};

/* The fixed texts a failed store logs, on boards whose messages name nothing. */
struct ctrl_line_texts {
	const char *invalid;		/* a word the attribute does not take */
	const char *absent[2];		/* the line is absent; by the word's value */
};

struct ctrl_line_attr {
	struct device_attribute attr;
	unsigned int slot;
	const struct ctrl_line_words *words;
	const char *label;		/* names the line in messages */
	const struct ctrl_line_texts *texts;
};

#define to_ctrl_line_attr(a) container_of(a, struct ctrl_line_attr, attr)

struct ctrl_line_board {
	const char *banner;
	const char *created;
	const struct ctrl_line *lines;	/* indexed by slot */
	unsigned int nr_lines;
	const unsigned int *probe_order;	/* slots; NULL for slot order */
	const unsigned int *remove_order;	/* slots, nr_lines of them */
	const struct attribute_group *group;
	int absent_error;		/* store to a line the board lacks */
	void (*invalid_word)(struct device *dev, const struct ctrl_line_attr *la,
			     const char *buf);
	void (*absent_line)(struct device *dev, const struct ctrl_line_attr *la,
			    int value);
};

struct ctrl_line_data {
	const struct ctrl_line_board *board;
	struct mutex lock;		/* serialises stores that drive two lines */
	struct gpio_desc *gpios[];	/* NULL where the line is absent */
};

/*
 * Plain attributes: show runs once per open, at the first read from offset
 * 0, and later reads of that open return the rest of the same word, so a
 * reader that takes it in pieces never joins two samples.
 */
#define CTRL_LINE_ATTR_RO(_name, _slot, _words) {			\
	.attr = __ATTR(_name, 0444, ctrl_line_show, NULL),		\
	.slot = _slot,							\
	.words = _words,						\
}

#define CTRL_LINE_ATTR_RW(_name, _mode, _slot, _words, _label) {	\
	.attr = __ATTR(_name, _mode, ctrl_line_show, ctrl_line_store),	\
	.slot = _slot,							\
	.words = _words,						\
	.label = _label,						\
}

/* A writable line attribute whose failed stores log fixed texts. */
#define CTRL_LINE_ATTR_TEXTS(_name, _mode, _store, _slot, _words, _texts) { \
	.attr = __ATTR(_name, _mode, ctrl_line_show, _store),		\
	.slot = _slot,							\
	.words = _words,						\
	.texts = _texts,						\
}

/* The line words in the two cases that boards take them in. */
extern const struct ctrl_line_words ctrl_line_words_lower;
extern const struct ctrl_line_words ctrl_line_words_upper;

/*
 * Message shapes that boards share: "<label>: Invalid input string: <text>\n"
 * and "<label>: No GPIO set"; and the attribute's fixed texts.
 */
void ctrl_line_label_invalid(struct device *dev, const struct ctrl_line_attr *la,
			     const char *buf);
void ctrl_line_label_absent(struct device *dev, const struct ctrl_line_attr *la,
			    int value);
void ctrl_line_fixed_invalid(struct device *dev, const struct ctrl_line_attr *la,
			     const char *buf);
void ctrl_line_fixed_absent(struct device *dev, const struct ctrl_line_attr *la,
			    int value);

int ctrl_line_parse(const struct ctrl_line_attr *la, const char *buf);
int ctrl_line_store_value(struct device *dev, const struct ctrl_line_attr *la,
			  const char *buf);
int ctrl_line_read(struct device *dev, struct gpio_desc *gpio, const char *con_id);
ssize_t ctrl_line_show_word(char *buf, const struct ctrl_line_words *words,
			    int value);
ssize_t ctrl_line_show(struct device *dev, struct device_attribute *attr,
		       char *buf);
ssize_t ctrl_line_store(struct device *dev, struct device_attribute *attr,
			const char *buf, size_t count);
int ctrl_line_probe(struct platform_device *pdev,
		    const struct ctrl_line_board *board);
int ctrl_line_remove(struct platform_device *pdev);

#endif /* CTRL_LINE_H */
