# The emulated board: the board modules on a real Linux 6.1 kernel under
# QEMU's versatilepb.  `make board` builds kernel, device tree and user
# space; `make board-check` runs the tests inside the board; `make run`
# boots it with a shell on the console, `make run SCRIPT=file` runs file
# inside and fails when the file does, printing its exit status.

BOARD_BUILD := $(BUILD)/board
BOARD_CROSS := arm-linux-gnueabi-
BOARD_KDIR_FILE := $(BOARD_BUILD)/kernel.dir
BOARD_ZIMAGE := $(BOARD_BUILD)/zImage
BOARD_DTB := $(BOARD_BUILD)/board.dtb
BOARD_INITRAMFS := $(BOARD_BUILD)/rootfs.cpio.gz
BOARD_PACKAGES := qemu-system-arm gcc-arm-linux-gnueabi g++-arm-linux-gnueabi \
	device-tree-compiler cpp cpio kmod

# The six board modules and their main sources; a module whose source is
# not in the tree yet is left out, and its tests on the board say so.
BOARD_DRIVERS := vorskMkII:vorskMkII/vorsk_mkII.c pelnoMkIII:pelnoMkIII/pelno_mkIII.c \
	trivaneMkII:trivaneMkII/trivane_mkII.c trivaneMkIII:trivaneMkIII/trivane_mkIII.c \
	oxel:oxel/oxel.c navtap:navtap/navtap.c
BOARD_MODULES ?= $(foreach d,$(BOARD_DRIVERS),$(if $(wildcard $(TOP)/drivers/$(word 2,$(subst :, ,$(d)))),$(word 1,$(subst :, ,$(d)))))

# Lifeguard runs on the board: the device build of it (mk/arm-programs.mk)
# with the ARM libraries it links against, or, while that build is not in
# the tree, a static build of its sources.
BOARD_LIFEGUARD_SRC := $(filter-out %_test.cpp,$(wildcard $(TOP)/tools/lifeguard/*.cpp))
BOARD_LIFEGUARD := $(if $(and $(wildcard $(TOP)/mk/programs.mk),$(filter lifeguard,$(ARM_PROGRAMS))),$(OUT)/lifeguard)
# The C library that build links against: its loader and libraries go along.
BOARD_SYSROOT = $(if $(BOARD_LIFEGUARD),$(arm_programs_sysroot),/usr/arm-linux-gnueabi)
BOARD_CXX := $(BOARD_CROSS)g++ -std=c++20 -static -Os -s -Wall -Wextra -Werror

ALL_TARGETS += board
CHECK_TARGETS += board-check

.PHONY: board board-check run board-kernel board-modules board-bin FORCE

board: $(BOARD_ZIMAGE) $(BOARD_DTB) $(BOARD_INITRAMFS)

# The kernel build lives in the cache; this file names its directory and
# changes only when the configuration does.
$(BOARD_KDIR_FILE): FORCE
	@mkdir -p $(@D)
	@$(NEED) $(BOARD_PACKAGES)
	@dir=$$($(TOP)/board/build-kernel) && \
		{ [ -e $@ ] && [ "$$(cat $@)" = "$$dir" ] || echo "$$dir" >$@; }

$(BOARD_ZIMAGE): $(BOARD_KDIR_FILE)
	cp "$$(cat $<)/arch/arm/boot/zImage" $@

$(BOARD_DTB): $(TOP)/board/board.dts $(BOARD_KDIR_FILE)
	@src=$$($(TOP)/scripts/kernel-source) && \
	cpp -nostdinc -I "$$src/arch/arm/boot/dts" -I "$$src/include" -undef \
		-x assembler-with-cpp $< | dtc -q -I dts -O dtb -o $@ -
	@echo "  DTB     $@"

# Modules for the board: the test adapter and the board drivers, built
# through drivers/Makefile against the board kernel.
board-modules: $(BOARD_KDIR_FILE)
	@rm -rf $(BOARD_BUILD)/modules && mkdir -p $(BOARD_BUILD)/modules $(BOARD_BUILD)/board-i2c
	@cp $(TOP)/board/board-i2c/Kbuild $(TOP)/board/board-i2c/*.c $(BOARD_BUILD)/board-i2c/
	+@$(MAKE) -s -C "$$(cat $<)" M=$(BOARD_BUILD)/board-i2c ARCH=arm \
		CROSS_COMPILE=$(BOARD_CROSS) modules
	@cp $(BOARD_BUILD)/board-i2c/board_i2c.ko $(BOARD_BUILD)/modules/
ifneq ($(strip $(BOARD_MODULES)),)
	+@$(MAKE) -s -C $(TOP)/drivers KDIR="$$(cat $<)" ARCH=arm \
		CROSS_COMPILE=$(BOARD_CROSS) BUILDDIR=$(BOARD_BUILD)/drivers \
		MODULES="$(BOARD_MODULES)" modules
	@for m in $(BOARD_MODULES); do cp $(BOARD_BUILD)/drivers/$$m.ko $(BOARD_BUILD)/modules/ || exit 1; done
endif
	@echo "  MODULES board_i2c $(strip $(BOARD_MODULES))"

board-bin: $(BOARD_BUILD)/bin/board-io $(BOARD_LIFEGUARD)
	@rm -f $(BOARD_BUILD)/bin/lifeguard
ifneq ($(BOARD_LIFEGUARD),)
	@cp $(BOARD_LIFEGUARD) $(BOARD_BUILD)/bin/lifeguard
else ifneq ($(BOARD_LIFEGUARD_SRC),)
	$(BOARD_CXX) -I$(TOP)/tools/lifeguard -o $(BOARD_BUILD)/bin/lifeguard $(BOARD_LIFEGUARD_SRC)
else
	@echo "  board: tools/lifeguard is not yet present; the board runs without lifeguard"
endif

$(BOARD_BUILD)/bin/board-io: $(wildcard $(TOP)/board/tools/board-io/*)
	@mkdir -p $(@D)
	@$(NEED) g++-arm-linux-gnueabi
	$(BOARD_CXX) -o $@ $(filter %.cpp,$^)

$(BOARD_INITRAMFS): board-modules board-bin FORCE
	@$(TOP)/board/make-initramfs $@ "$$(cat "$$(cat $(BOARD_KDIR_FILE))/include/config/kernel.release")" \
		"$$($(TOP)/board/fetch-busybox)" $(BOARD_BUILD)/modules $(BOARD_BUILD)/bin "$(BOARD_SYSROOT)" \
		$(BOARD_MODULES)
	@echo "  INITRD  $@"

BOARD_RUN = $(TOP)/board/run-board
BOARD_IMAGES = $(BOARD_ZIMAGE) $(BOARD_DTB) $(BOARD_INITRAMFS)

board-check: board
	@$(BOARD_RUN) --timeout 1800 --script $(TOP)/board/tests/all.sh --log $(BOARD_BUILD)/check.log \
		$(BOARD_IMAGES) || { echo "board-check: FAILED (console log: $(BOARD_BUILD)/check.log)"; exit 1; }
	@echo "board-check: passed"

# make's own status is 2 for any failure; the script's is printed, and
# board/run-board returns it as is.
run: board
	@$(BOARD_RUN) $(if $(SCRIPT),--script $(abspath $(SCRIPT))) $(BOARD_IMAGES) || \
		{ s=$$?; echo "run: exit status $$s"; exit $$s; }

FORCE:
