# The emulated board: the board modules on real Linux kernels under QEMU's
# versatilepb, one board per kernel series: 5.10, the device's, and 6.1.
# `make board` builds kernel, device tree and user space of both;
# `make board-check` runs the tests inside each, then boots each once more
# for lifeguard to restart (board/tests/lifeguard-restart.sh); `make run`
# boots the 5.10 board (`make run KERNEL=6.1` the other) as the device
# runs, with a shell on the console,
# `make run SCRIPT=file` runs file inside and fails when the file does,
# printing its exit status.  BOARD_IMAGES are the images of KERNEL.
#
# 6.1 has gpio-sim for the simulated banks; 5.10 lacks it and loads the
# board's stand-in, board/gpio-standin, which serves the same banks.

BOARD_BUILD := $(BUILD)/board
BOARD_KERNELS := 5.10 6.1
KERNEL ?= 5.10
# The kernels whose boards the checks run on: the suites, the soak and the
# guide's examples.
BOARD_CHECK_KERNELS ?= $(BOARD_KERNELS)
BOARD_CHECK_BOARDS = $(addprefix board-,$(BOARD_CHECK_KERNELS))
BOARD_CROSS := arm-linux-gnueabi-
BOARD_PACKAGES := qemu-system-arm gcc-arm-linux-gnueabi g++-arm-linux-gnueabi \
	device-tree-compiler cpp cpio kmod
BOARD_TOOLS_PACKAGES := g++-arm-linux-gnueabi

ifeq ($(filter $(KERNEL),$(BOARD_KERNELS)),)
$(error KERNEL=$(KERNEL): the emulated board runs $(BOARD_KERNELS))
endif

# The six board modules and their main sources; a module whose source is
# not in the tree yet is left out, and its tests on the board say so.
BOARD_DRIVERS := vorskMkII:vorskMkII/vorsk_mkII.c pelnoMkIII:pelnoMkIII/pelno_mkIII.c \
	trivaneMkII:trivaneMkII/trivane_mkII.c trivaneMkIII:trivaneMkIII/trivane_mkIII.c \
	oxel:oxel/oxel.c navtap:navtap/navtap.c
BOARD_MODULES ?= $(foreach d,$(BOARD_DRIVERS),$(if $(wildcard $(TOP)/drivers/$(word 2,$(subst :, ,$(d)))),$(word 1,$(subst :, ,$(d)))))

# The programs run on the board as `make install` installs them: the
# device build (mk/arm-programs.mk), with the loader and libraries of the C
# library it links against.
BOARD_SYSROOT = $(arm_programs_sysroot)
BOARD_CXX := $(BOARD_CROSS)g++ -std=c++20 -static -Os -s -Wall -Wextra -Werror

# The test adapter on every kernel, the GPIO stand-in where the kernel has
# no gpio-sim, the deliberate faults where it has KASAN, and the low-power
# controller's stand-in on the adapter's second bus.
BOARD_TEST_MODULES := board-i2c/board_i2c gpio-standin/gpio_standin board-faults/board_faults board-low-power/board_low_power

# The checking kernels: KASAN and UBSAN watch every board suite there, and
# board-faults-SERIES proves that the kernel-log check fails on their
# reports.  Only 6.1: 32-bit ARM has KASAN from Linux 5.11 on, and 5.10
# keeps the device's configuration.  ARM has no kernel-wide UBSAN in 6.1,
# so the board's modules, drivers and test modules, ask for it themselves
# (BOARD_UBSAN); a kernel without CONFIG_UBSAN ignores that.
BOARD_MEMCHECK_KERNELS := 6.1
BOARD_UBSAN := UBSAN_SANITIZE=y
BOARD_KBUILD := ARCH=arm CROSS_COMPILE=$(BOARD_CROSS) $(BOARD_UBSAN)

ALL_TARGETS += board
CHECK_TARGETS += board-check

BOARD_RUN = $(TOP)/board/run-board

.PHONY: board board-check run board-bin FORCE

board: $(addprefix board-,$(BOARD_KERNELS))

# Each board is one emulated CPU: with two jobs or more, the boards of the
# two kernels run at once, each one's output kept together.
board-check:
	+@$(MAKE) --no-print-directory -j$(JOBS) -Otarget $(addprefix board-check-,$(BOARD_CHECK_KERNELS)) \
		$(addprefix board-faults-,$(filter $(BOARD_MEMCHECK_KERNELS),$(BOARD_CHECK_KERNELS)))

# The suites a board runs: all of them, in one boot.  A checking kernel
# runs them about 2.5 times slower, so its board splits them over two
# boots that run side by side, the second with BOARD_SECOND_BOOT; each
# boot checks its own kernel log.
BOARD_SUITE_FILES := $(notdir $(wildcard $(TOP)/board/tests/[0-9][0-9]-*.sh))
BOARD_SECOND_BOOT := 80-programs.sh 85-hostile-reads.sh

# board_suites SERIES,PART: the boot of part PART (1 or 2) of the suites,
# with its console log in check.log (part 1) or check-2.log.
define board_suites
board-suites-$(1)-$(2): board-$(1)
	@mkdir -p $(BOARD_BUILD)/linux-$(1)
	@{ echo '#!/bin/sh'; echo 'export BOARD_SUITES="$(addprefix /usr/share/board/tests/,$(if $(filter 2,$(2)),$(BOARD_SECOND_BOOT),$(if $(filter $(1),$(BOARD_MEMCHECK_KERNELS)),$(filter-out $(BOARD_SECOND_BOOT),$(BOARD_SUITE_FILES)),$(BOARD_SUITE_FILES))))"'; \
		echo 'exec sh /usr/share/board/tests/all.sh'; } >$(BOARD_BUILD)/linux-$(1)/suites-$(2).sh
	@$$(BOARD_RUN) --timeout 3600 --script $(BOARD_BUILD)/linux-$(1)/suites-$(2).sh \
		--log $(BOARD_BUILD)/linux-$(1)/check$(if $(filter 2,$(2)),-2).log $$(BOARD_IMAGES_$(1)) || \
		{ echo "board-check on Linux $(1): FAILED (console log: $(BOARD_BUILD)/linux-$(1)/check$(if $(filter 2,$(2)),-2).log)"; exit 1; }
endef

# board_kernel SERIES: the board of one kernel series, in
# $(BOARD_BUILD)/linux-SERIES.  The kernel build lives in the cache;
# kernel.dir names its directory and changes only when the configuration
# does.  board_kernel NAME,SERIES,OPTIONS: a board named NAME instead,
# its kernel built with build-kernel's OPTIONS.
define board_kernel
BOARD_IMAGES_$(1) := $(BOARD_BUILD)/linux-$(1)/zImage $(BOARD_BUILD)/linux-$(1)/board.dtb \
	$(BOARD_BUILD)/linux-$(1)/rootfs.cpio.gz

.PHONY: board-$(1) board-check-$(1) board-faults-$(1) board-modules-$(1) board-staging-$(1) \
	board-suites-$(1)-1 board-suites-$(1)-2

board-$(1): $$(BOARD_IMAGES_$(1))

$(BOARD_BUILD)/linux-$(1)/kernel.dir: FORCE
	@mkdir -p $$(@D)
	@$$(NEED) $$(BOARD_PACKAGES)
	@dir=$$$$($(TOP)/board/build-kernel $(3) $(or $(2),$(1))) && \
		$$(call update_file,$$@,"$$$$dir")

$(BOARD_BUILD)/linux-$(1)/zImage: $(BOARD_BUILD)/linux-$(1)/kernel.dir
	cp "$$$$(cat $$<)/arch/arm/boot/zImage" $$@

$(BOARD_BUILD)/linux-$(1)/board.dtb: $(TOP)/board/board.dts $(BOARD_BUILD)/linux-$(1)/kernel.dir
	@src=$$$$($(TOP)/scripts/kernel-source $(or $(2),$(1))) && \
	cpp -nostdinc -I "$$$$src/arch/arm/boot/dts" -I "$$$$src/include" -undef \
		-x assembler-with-cpp $$< | dtc -q -I dts -O dtb -o $$@ -
	@echo "  DTB     $$@"

# The test modules, built against the board kernel.
board-modules-$(1): $(BOARD_BUILD)/linux-$(1)/kernel.dir
	+@d=$(BOARD_BUILD)/linux-$(1) kdir=$$$$(cat $$<) && rm -rf $$$$d/modules && mkdir -p $$$$d/modules && \
	for m in $(BOARD_TEST_MODULES); do \
		case $$$$m in gpio-standin/*) grep -qx CONFIG_GPIO_SIM=y "$$$$kdir/.config" && continue ;; \
		board-faults/*) grep -qx CONFIG_KASAN=y "$$$$kdir/.config" || continue ;; esac; \
		rm -rf $$$$d/$$$${m%/*} && mkdir -p $$$$d/$$$${m%/*} && \
		cp $(TOP)/board/$$$${m%/*}/Kbuild $(TOP)/board/$$$$m.c $$$$d/$$$${m%/*}/ && \
		$(MAKE) -s -C "$$$$kdir" M=$$$$d/$$$${m%/*} $(BOARD_KBUILD) modules && \
		cp $$$$d/$$$$m.ko $$$$d/modules/ || exit 1; \
	done
	@echo "  MODULES $(1): $$$$(cd $(BOARD_BUILD)/linux-$(1)/modules && ls *.ko | sed 's/\.ko$$$$//' | tr '\n' ' ')"

# The board's root file system is what `make install` puts into a staging
# folder against the board kernel: the programs, the units and the board
# drivers with depmod's index, which also takes in the test modules put
# beside them (in board/) first, with the files the kernel's own
# modules_install would have left there.  The programs are built first,
# once for both boards.
board-staging-$(1): board-modules-$(1) arm-programs
	+@d=$(BOARD_BUILD)/linux-$(1) && kdir=$$$$(cat $$$$d/kernel.dir) && \
	release=$$$$(cat "$$$$kdir/include/config/kernel.release") && \
	rm -rf $$$$d/staging && mkdir -p $$$$d/staging/lib/modules/$$$$release/board && \
	cp $$$$d/modules/*.ko $$$$d/staging/lib/modules/$$$$release/board/ && \
	touch $$$$d/staging/lib/modules/$$$$release/modules.{order,builtin,builtin.modinfo} && \
	$(MAKE) -s --no-print-directory -f $(TOP)/Makefile install DESTDIR=$$$$d/staging KDIR="$$$$kdir" \
		BUILDDIR=$$$$d/drivers $(BOARD_UBSAN) $(if $(strip $(BOARD_MODULES)),MODULES="$(BOARD_MODULES)")

$(BOARD_BUILD)/linux-$(1)/rootfs.cpio.gz: board-staging-$(1) board-bin FORCE
	@$(TOP)/board/make-initramfs $$@ \
		"$$$$(cat "$$$$(cat $(BOARD_BUILD)/linux-$(1)/kernel.dir)/include/config/kernel.release")" \
		"$$$$($(TOP)/board/fetch-busybox)" $(BOARD_BUILD)/linux-$(1)/staging $(BOARD_BUILD)/bin \
		"$$(BOARD_SYSROOT)" $(BOARD_MODULES)
	@echo "  INITRD  $$@"

board-check-$(1): $(if $(filter $(1),$(BOARD_MEMCHECK_KERNELS)),board-suites-$(1)-1 board-suites-$(1)-2,board-suites-$(1)-1)
	@# The restart is timed by the guest's clock: under --icount it counts the
	@# guest's own work, so the host's load cannot stretch lifeguard's sleeps.
	@$$(BOARD_RUN) --icount --timeout 300 --service $(TOP)/board/tests/lifeguard-restart.sh \
		--log $(BOARD_BUILD)/linux-$(1)/restart.log $$(BOARD_IMAGES_$(1)); \
	$(TOP)/board/tests/lifeguard-restart-check $(BOARD_BUILD)/linux-$(1)/restart.log $$$$? || \
		{ echo "board-check on Linux $(1): lifeguard's restart FAILED (console log: $(BOARD_BUILD)/linux-$(1)/restart.log)"; exit 1; }
	@$(TOP)/board/tests/lifeguard-timed-run $(BOARD_BUILD)/linux-$(1)/timed.log $$(BOARD_RUN) $$(BOARD_IMAGES_$(1)) || { echo "board-check on Linux $(1): lifeguard's timed restart FAILED (console log: $(BOARD_BUILD)/linux-$(1)/timed.log)"; exit 1; }
	@echo "board-check on Linux $(1): passed"

# Each deliberate fault on a boot of its own, so that the suites' log stays
# clean: the kernel-log check must fail and name the report.
board-faults-$(1): board-$(1)
	@$(TOP)/board/check-faults $(BOARD_BUILD)/linux-$(1)/faults $$(BOARD_RUN) $$(BOARD_IMAGES_$(1))
endef
$(foreach k,$(BOARD_KERNELS),$(eval $(call board_kernel,$(k))))
$(foreach k,$(BOARD_KERNELS) $(addprefix bench-,$(BOARD_KERNELS)),$(foreach n,1 2,$(eval $(call board_suites,$(k),$(n)))))
# The boards the bench times (mk/bench.mk): no checkers in their kernels.
$(foreach k,$(BOARD_KERNELS),$(eval $(call board_kernel,bench-$(k),$(k),--no-checks)))

BOARD_IMAGES = $(BOARD_IMAGES_$(KERNEL))

# board_each COMMAND[,KERNELS]: a shell line that runs COMMAND once per
# kernel of KERNELS (default BOARD_CHECK_KERNELS), with $$k the series and
# $$images its images, and prefixes its output with the kernel's name; it
# fails at the first kernel that fails.
board_each = set -o pipefail; $(foreach k,$(or $(2),$(BOARD_CHECK_KERNELS)),k=$(k) && images="$(BOARD_IMAGES_$(k))" && \
	$(1) | sed -u 's/^/[Linux $(k)] /' &&) true

# The tests' helpers, one folder of sources each in board/tools.
BOARD_TOOLS := board-io board-mem board-dgram

# The board's own tools; the programs come with the staging folder.
board-bin: $(addprefix $(BOARD_BUILD)/bin/,$(BOARD_TOOLS))
	@rm -f $(BOARD_BUILD)/bin/lifeguard $(BOARD_BUILD)/bin/kicker $(BOARD_BUILD)/bin/ifnudge

$(foreach t,$(BOARD_TOOLS),$(eval $(BOARD_BUILD)/bin/$(t): $(wildcard $(TOP)/board/tools/$(t)/*)))
$(addprefix $(BOARD_BUILD)/bin/,$(BOARD_TOOLS)):
	@mkdir -p $(@D)
	@$(NEED) $(BOARD_TOOLS_PACKAGES)
	$(BOARD_CXX) -o $@ $(filter %.cpp,$^)

# make's own status is 2 for any failure; the script's is printed, and
# board/run-board returns it as is.
run: board-$(KERNEL)
	@$(BOARD_RUN) $(if $(SCRIPT),--script $(abspath $(SCRIPT))) $(BOARD_IMAGES) || \
		{ s=$$?; echo "run: exit status $$s"; exit $$s; }

FORCE:
