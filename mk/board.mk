# The emulated board: the board modules on real Linux kernels under QEMU's
# versatilepb, one board per kernel series: 5.10, the device's, and 6.1.
# `make board` builds kernel, device tree and user space of both;
# `make board-check` runs the tests inside each, then boots each once more
# for lifeguard to restart (board/tests/lifeguard-restart.sh); `make run`
# boots the 5.10 board (`make run KERNEL=6.1` the other) as the device
# runs, with a shell on the console,
# `make run SCRIPT=file` runs file inside and fails when the file does,
# printing its exit status; `make board-suite SUITE=70-navtap` boots the
# board of KERNEL for that one suite (several: SUITE="60-oxel 70-navtap")
# and its kernel-log check.  BOARD_IMAGES are the images of KERNEL.

BOARD_BUILD := $(BUILD)/board
BOARD_KERNELS := 5.10 6.1
KERNEL ?= 5.10
# The kernels whose boards the checks run on: the suites, the soak and the
# guide's examples.
BOARD_CHECK_KERNELS ?= $(BOARD_KERNELS)
BOARD_CHECK_BOARDS = $(addprefix board-,$(BOARD_CHECK_KERNELS))
BOARD_PACKAGES := qemu-system-arm gcc-$(BSP_TRIPLET) g++-$(BSP_TRIPLET) \
	device-tree-compiler cpp cpio kmod
BOARD_TOOLS_PACKAGES := g++-$(BSP_TRIPLET)

ifeq ($(filter $(KERNEL),$(BOARD_KERNELS)),)
$(error KERNEL=$(KERNEL): the emulated board runs $(BOARD_KERNELS))
endif

# The board modules (mk/modules.mk); a module whose folder has no source
# yet is left out, and its tests on the board say so.
BOARD_MODULES ?= $(foreach m,$(BSP_MODULES),$(if $(wildcard $(TOP)/drivers/$(m)/*.c),$(m)))

# Each board's kernel: versatile_defconfig with these fragments of
# board/configs merged over it, in turn.  A board is named after its
# kernel series, with a prefix for another board of that series.
# gpio-sim serves the simulated banks; a kernel without it (5.10: gpio-sim
# arrived in 5.17) loads the board's stand-in, board/gpio-standin.
# checks: lockdep, kmemleak, debug objects; memcheck: KASAN and UBSAN,
# which 32-bit ARM has from 5.11 on; systemd: what the device's service
# manager needs, and a root disk (the systemd board, mk/systemd.mk).
BOARD_FRAGMENTS_5.10 := base checks systemd
BOARD_FRAGMENTS_6.1 := base gpio-sim checks memcheck
# The bench's boards (mk/bench.mk): the same kernels without the
# checkers, which would weigh one path more than another.
BOARD_CHECKERS := checks memcheck
$(foreach k,$(BOARD_KERNELS),$(eval BOARD_FRAGMENTS_bench-$(k) := \
	$(filter-out $(BOARD_CHECKERS),$(BOARD_FRAGMENTS_$(k)))))
BOARD_NAMES := $(BOARD_KERNELS) $(addprefix bench-,$(BOARD_KERNELS))
board_series = $(lastword $(subst -, ,$(1)))

# A board checks memory when its kernel merges memcheck: KASAN and UBSAN
# watch its suites, it carries the deliberate faults (board/board-faults)
# that prove the kernel-log check fails on their reports, and it runs its
# suites, about 2.5 times slower, over two boots side by side.  ARM has no
# kernel-wide UBSAN in 6.1, so the board's modules, drivers and test
# modules, ask for it themselves (BOARD_UBSAN); a kernel without
# CONFIG_UBSAN ignores that.
$(foreach b,$(BOARD_NAMES),$(eval BOARD_MEMCHECK_$(b) := $(filter memcheck,$(BOARD_FRAGMENTS_$(b)))))
BOARD_MEMCHECK_KERNELS := $(foreach k,$(BOARD_KERNELS),$(if $(BOARD_MEMCHECK_$(k)),$(k)))
BOARD_UBSAN := UBSAN_SANITIZE=y
BOARD_KBUILD := ARCH=arm CROSS_COMPILE=$(BSP_CROSS) $(BOARD_UBSAN)

# The test modules, folders of board/: the test adapter, the GPIO
# stand-in where the kernel has no gpio-sim, the deliberate faults where
# it checks memory, and the low-power controller's stand-in on the
# adapter's second bus.
board_test_modules = $(strip board-i2c $(if $(filter gpio-sim,$(BOARD_FRAGMENTS_$(1))),,gpio-standin) \
	$(if $(BOARD_MEMCHECK_$(1)),board-faults) board-low-power)

# The programs run on the board as `make install` installs them: the
# device build (mk/arm-programs.mk), with the loader and libraries of the C
# library it links against.
BOARD_SYSROOT = $(arm_programs_sysroot)
BOARD_CXX := $(BSP_CROSS)g++ -std=c++20 -static -Os -s -Wall -Wextra -Werror

ALL_TARGETS += board
CHECK_TARGETS += board-check

BOARD_RUN = $(TOP)/board/run-board
# A recipe line that runs make inside a script takes make's jobserver
# (+), so that with -j the kernels and module builds share its jobs; under
# make -n it is printed, not run, as any line of a script.
board_jobserver = $(if $(findstring n,$(firstword -$(MAKEFLAGS))),,+)
board_files = $(foreach b,$(BOARD_NAMES),$(BOARD_BUILD)/linux-$(b)/$(1))

.PHONY: board board-check board-suite run board-bin FORCE $(BOARD_NAMES:%=board-%)

board: $(addprefix board-,$(BOARD_KERNELS))

# Each board NAME in $(BOARD_BUILD)/linux-NAME.  The kernel build lives in
# the cache; kernel.dir names its directory and changes only when the
# configuration does.
$(foreach b,$(BOARD_NAMES),$(eval BOARD_IMAGES_$(b) := \
	$(addprefix $(BOARD_BUILD)/linux-$(b)/,zImage board.dtb rootfs.cpio.gz)))
BOARD_IMAGES = $(BOARD_IMAGES_$(KERNEL))
$(BOARD_NAMES:%=board-%): board-%: $(BOARD_BUILD)/linux-%/zImage $(BOARD_BUILD)/linux-%/board.dtb \
	$(BOARD_BUILD)/linux-%/rootfs.cpio.gz

$(call board_files,kernel.dir): $(BOARD_BUILD)/linux-%/kernel.dir: FORCE
	@mkdir -p $(@D)
	@$(NEED) $(BOARD_PACKAGES)
	$(board_jobserver)@dir=$$($(TOP)/board/build-kernel $(call board_series,$*) \
		$(BOARD_FRAGMENTS_$*:%=$(TOP)/board/configs/%.config)) && $(call update_file,$@,"$$dir")

# What a run boots is replaced whole, never written in place: a board
# booting beside keeps the file it opened.
$(call board_files,zImage): $(BOARD_BUILD)/linux-%/zImage: $(BOARD_BUILD)/linux-%/kernel.dir
	cp "$$(cat $<)/arch/arm/boot/zImage" $@.$$$$ && mv $@.$$$$ $@

$(call board_files,board.dtb): $(BOARD_BUILD)/linux-%/board.dtb: $(TOP)/board/board.dts \
		$(BOARD_BUILD)/linux-%/kernel.dir
	@src=$$($(TOP)/scripts/kernel-source $(call board_series,$*)) && \
	cpp -nostdinc -I "$$src/arch/arm/boot/dts" -I "$$src/include" -undef \
		-x assembler-with-cpp $< | dtc -q -I dts -O dtb -o $@.$$$$ - && mv $@.$$$$ $@
	@echo "  DTB     $@"

# The programs are built first, once for all boards; /etc/board takes the
# wiring from the board's device tree.
$(call board_files,rootfs.cpio.gz): $(BOARD_BUILD)/linux-%/rootfs.cpio.gz: \
		$(BOARD_BUILD)/linux-%/kernel.dir $(BOARD_BUILD)/linux-%/board.dtb arm-programs board-bin FORCE
	$(board_jobserver)@$(TOP)/board/make-rootfs $(@D) "$$(cat $<)" "$(BOARD_SYSROOT)" $(BOARD_BUILD)/bin \
		"$(call board_test_modules,$*)" "$(BOARD_MODULES)" $(BOARD_KBUILD)
	@echo "  INITRD  $@"

# The tests' helpers, one folder of sources each in board/tools.
BOARD_TOOLS := board-io board-mem board-dgram

# The board's own tools; the programs come with the staging folder.
board-bin: $(addprefix $(BOARD_BUILD)/bin/,$(BOARD_TOOLS))
	@rm -f $(BOARD_BUILD)/bin/lifeguard $(BOARD_BUILD)/bin/kicker $(BOARD_BUILD)/bin/ifnudge

$(foreach t,$(BOARD_TOOLS),$(eval $(BOARD_BUILD)/bin/$(t): $(wildcard $(TOP)/board/tools/$(t)/*)))
$(addprefix $(BOARD_BUILD)/bin/,$(BOARD_TOOLS)):
	@mkdir -p $(@D)
	@$(NEED) $(BOARD_TOOLS_PACKAGES)
	$(BOARD_CXX) -o $@.$$$$ $(filter %.cpp,$^) && mv $@.$$$$ $@

# board_boots_of BUILT,BOOTS: a recipe line that makes the targets BOOTS
# with BUILT taken as made, for a check that builds its boards once in its
# prerequisites and then only boots them.  Each board is one emulated CPU:
# with two jobs or more the boots run at once, each one's output kept
# together.
board_boots_of = +@$(MAKE) --no-print-directory $(make_jobs) -Otarget $(addprefix -o ,$(1)) $(2)

board-check: $(BOARD_CHECK_BOARDS)
	$(call board_boots_of,$(BOARD_CHECK_BOARDS),$(addprefix board-check-,$(BOARD_CHECK_KERNELS)) \
		$(addprefix board-faults-,$(filter $(BOARD_MEMCHECK_KERNELS),$(BOARD_CHECK_KERNELS))))

# The boots that run the suites: all of them in one, console log
# check.log; a board that checks memory runs BOARD_SECOND_BOOT in a
# second boot beside the first, console log check-2.log.  Each boot
# checks its own kernel log.
BOARD_SUITES := $(basename $(notdir $(wildcard $(TOP)/board/tests/[0-9][0-9]-*.sh)))
BOARD_SECOND_BOOT := 80-programs 85-hostile-reads
board_boots = board-suites-$(1) $(if $(BOARD_MEMCHECK_$(1)),board-suites-$(1)-2)
board_suites = $(if $(BOARD_MEMCHECK_$(1)),$(filter-out $(BOARD_SECOND_BOOT),$(BOARD_SUITES)),$(BOARD_SUITES))
$(foreach k,$(BOARD_KERNELS),$(eval board-check-$(k): $(call board_boots,$(k)) board-timed-$(k)))

.PHONY: $(foreach k,$(BOARD_KERNELS),board-check-$(k) board-timed-$(k) $(call board_boots,$(k))) \
	$(BOARD_MEMCHECK_KERNELS:%=board-faults-%)

$(BOARD_KERNELS:%=board-suites-%): board-suites-%: board-%
	@$(TOP)/board/boot-suites "board-check on Linux $*" $(BOARD_BUILD)/linux-$*/check.log \
		$(BOARD_IMAGES_$*) $(call board_suites,$*)

$(BOARD_MEMCHECK_KERNELS:%=board-suites-%-2): board-suites-%-2: board-%
	@$(TOP)/board/boot-suites "board-check on Linux $*" $(BOARD_BUILD)/linux-$*/check-2.log \
		$(BOARD_IMAGES_$*) $(BOARD_SECOND_BOOT)

# Beside the suites, a boot under --icount past an hour of uptime, for
# lifeguard's timed rule to restart the board.
$(BOARD_KERNELS:%=board-timed-%): board-timed-%: board-%
	@$(TOP)/board/boot-service --timeout 900 "board-check on Linux $*: lifeguard's timed restart" \
		$(BOARD_BUILD)/linux-$*/timed.log $(TOP)/board/tests/lifeguard-timed.sh \
		"$(TOP)/board/tests/lifeguard-restart-check --timed" $(BOARD_IMAGES_$*)

# Once the suites have passed, a boot for lifeguard to restart the board
# when memory stays low.
$(BOARD_KERNELS:%=board-check-%): board-check-%:
	@$(TOP)/board/boot-service "board-check on Linux $*: lifeguard's restart" \
		$(BOARD_BUILD)/linux-$*/restart.log $(TOP)/board/tests/lifeguard-restart.sh \
		$(TOP)/board/tests/lifeguard-restart-check $(BOARD_IMAGES_$*)
	@echo "board-check on Linux $*: passed"

# Each deliberate fault on a boot of its own, so that the suites' log stays
# clean: the kernel-log check must fail and name the report.
$(BOARD_MEMCHECK_KERNELS:%=board-faults-%): board-faults-%: board-%
	@$(TOP)/board/check-faults $(BOARD_BUILD)/linux-$*/faults $(BOARD_RUN) $(BOARD_IMAGES_$*)

# board_run_build TARGETS: a recipe line that makes TARGETS, what a run
# boots, under the checkout's lock.  Runs started together in one checkout
# (`make run`, `make run-systemd`, `make board-suite`, in any mix) so build
# it in turn, each finding made what the one before it made, and then boot
# side by side, each on files of its own.
board_run_build = +@mkdir -p $(BOARD_BUILD) && flock $(BOARD_BUILD)/run.lock \
	$(MAKE) --no-print-directory $(1)

# One boot of the board of KERNEL for the suites SUITE, with a console log
# of its own: suite.log once it has passed; a failed one keeps its name.
ifneq ($(filter board-suite,$(MAKECMDGOALS)),)
$(if $(SUITE),,$(error board-suite: name the suites, as SUITE=70-navtap))
endif
board-suite:
	$(call board_run_build,board-$(KERNEL))
	@log=$$(mktemp --suffix=.log $(BOARD_BUILD)/linux-$(KERNEL)/suite-XXXXXX) && \
	$(TOP)/board/boot-suites "board-suite on Linux $(KERNEL)" "$$log" $(BOARD_IMAGES) $(SUITE) && \
	mv "$$log" $(BOARD_BUILD)/linux-$(KERNEL)/suite.log

# board_each COMMAND[,KERNELS]: a shell line that runs COMMAND once per
# kernel of KERNELS (default BOARD_CHECK_KERNELS), the kernels side by
# side, with $$k the series and $$images its images, and prefixes its
# output with the kernel's name; it fails when one kernel's run fails.
board_each = set -o pipefail; pids=; $(foreach k,$(or $(2),$(BOARD_CHECK_KERNELS)),{ k=$(k) images="$(BOARD_IMAGES_$(k))"; \
	$(1) | sed -u 's/^/[Linux $(k)] /'; } & pids="$$pids $$!";) \
	status=0; for p in $$pids; do wait $$p || status=1; done; exit $$status

# make's own status is 2 for any failure; the script's is printed, and
# board/run-board returns it as is.
run:
	$(call board_run_build,board-$(KERNEL))
	@$(BOARD_RUN) $(if $(SCRIPT),--script $(abspath $(SCRIPT))) $(BOARD_IMAGES) || \
		{ s=$$?; echo "run: exit status $$s"; exit $$s; }

FORCE:
