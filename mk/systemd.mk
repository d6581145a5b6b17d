# The systemd board: the 5.10 board's kernel with systemd as process 1, on
# a root disk of Debian's armel packages (board/systemd/build-rootfs, built
# once and cached) with what `make install` installs, the test modules and
# the board's tools (board/systemd/make-image).
#
#   make board-systemd        the disk image, with the kernel that boots it
#   make run-systemd          boot it, with a root shell on the console
#                             (`make run-systemd SCRIPT=file` runs file)
#   make board-systemd-check  the suite: five boots, side by side with -j,
#                             and a KTAP report of its ten cases
#
# Each boot runs on a copy-on-write overlay of the image, so the boots
# share it; the boot after lifeguard's restart runs on an overlay of that
# boot's own, and sees the disk as the restart left it.

SYSTEMD_KERNEL := 5.10
SYSTEMD_BUILD := $(BOARD_BUILD)/systemd
SYSTEMD_IMAGE := $(SYSTEMD_BUILD)/root.img
SYSTEMD_BOARD := $(BOARD_BUILD)/linux-$(SYSTEMD_KERNEL)
SYSTEMD_KDTB := $(SYSTEMD_BOARD)/zImage $(SYSTEMD_BOARD)/board.dtb
# The root file system is configured on the kernel without the checks,
# which runs the packages' scripts about twice as fast.
SYSTEMD_BUILD_KDTB := $(BOARD_BUILD)/linux-bench-$(SYSTEMD_KERNEL)/zImage $(BOARD_BUILD)/linux-bench-$(SYSTEMD_KERNEL)/board.dtb
# journald and process 1 write into the kernel's log, which the test
# scripts put on the console with its timestamps.
SYSTEMD_APPEND := systemd.journald.forward_to_kmsg systemd.log_target=kmsg printk.devkmsg=on
SYSTEMD_RUN = $(BOARD_RUN) --disk --append "$(SYSTEMD_APPEND)"
# A boot that runs a test script keeps the console to it: the serial
# getty's login prompt would land inside the lines the checks read.
SYSTEMD_SCRIPT_APPEND := $(SYSTEMD_APPEND) systemd.mask=serial-getty@ttyAMA0.service
SYSTEMD_PACKAGES := qemu-utils
# The kernel without what the units' sandboxing settings rely on: the
# board's, without its checks, with board/configs/no-sandbox.config over
# it.  Its boot loads no module: the image's are built for the board's
# kernel.
SYSTEMD_BARE := $(SYSTEMD_BUILD)/bare
SYSTEMD_BARE_FRAGMENTS := base systemd no-sandbox
SYSTEMD_BARE_KDTB := $(SYSTEMD_BARE)/zImage $(SYSTEMD_BOARD)/board.dtb
SYSTEMD_BARE_APPEND := $(SYSTEMD_SCRIPT_APPEND) sysctl.kernel.modules_disabled=1

CHECK_TARGETS += board-systemd-check

.PHONY: board-systemd run-systemd board-systemd-check $(addprefix board-systemd-boot-,units timed next memory bare)

# The disk and the 5.10 board's kernel and device tree that boot it.
board-systemd: $(SYSTEMD_IMAGE) $(SYSTEMD_KDTB)

$(SYSTEMD_BUILD)/rootfs.path: $(SYSTEMD_BUILD_KDTB) FORCE
	@mkdir -p $(@D)
	@tar=$$($(TOP)/board/systemd/build-rootfs $(SYSTEMD_BUILD_KDTB)) && $(call update_file,$@,"$$tar")

# The 5.10 board's root file system is made with its staging folder.
$(SYSTEMD_IMAGE): $(SYSTEMD_BUILD)/rootfs.path $(SYSTEMD_BOARD)/rootfs.cpio.gz $(SYSTEMD_BOARD)/board.dtb board-bin FORCE
	@$(TOP)/board/systemd/make-image $@ "$$(cat $<)" $(SYSTEMD_BOARD)/staging $(BOARD_BUILD)/bin \
		$(SYSTEMD_BOARD)/board.dtb $(BOARD_MODULES)
	@echo "  IMAGE   $@"

$(SYSTEMD_BARE)/kernel.dir: FORCE
	@mkdir -p $(@D)
	@$(NEED) $(BOARD_PACKAGES)
	$(board_jobserver)@dir=$$($(TOP)/board/build-kernel $(SYSTEMD_KERNEL) \
		$(SYSTEMD_BARE_FRAGMENTS:%=$(TOP)/board/configs/%.config)) && $(call update_file,$@,"$$dir")

$(SYSTEMD_BARE)/zImage: $(SYSTEMD_BARE)/kernel.dir
	cp "$$(cat $<)/arch/arm/boot/zImage" $@

# overlay NAME,BASE: a fresh overlay NAME.qcow2 of BASE, in the build folder.
systemd_overlay = $(NEED) $(SYSTEMD_PACKAGES) && rm -f $(SYSTEMD_BUILD)/$(1).qcow2 && \
	qemu-img create -q -f qcow2 -F $(2) -b $(3) $(SYSTEMD_BUILD)/$(1).qcow2

# Each run boots on an overlay of its own, run-PID.qcow2, removed after it.
run-systemd:
	$(call board_run_build,board-systemd)
	@trap 'rm -f $(SYSTEMD_BUILD)/run-$$$$.qcow2' EXIT && $(call systemd_overlay,run-$$$$,raw,$(SYSTEMD_IMAGE)) && \
	$(SYSTEMD_RUN) $(if $(SCRIPT),--script $(abspath $(SCRIPT))) $(SYSTEMD_KDTB) $(SYSTEMD_BUILD)/run-$$$$.qcow2 || \
		{ s=$$?; echo "run-systemd: exit status $$s"; exit $$s; }

# The boots record their status in NAME.status; the report judges them all.
# systemd_boot NAME,RUN-BOARD OPTIONS,BASE FORMAT,BASE[,KERNEL WORDS[,ZIMAGE DTB]]
systemd_boot = $(call systemd_overlay,$(1),$(3),$(4)) && \
	{ $(BOARD_RUN) --disk --append "$(or $(5),$(SYSTEMD_APPEND))" $(2) --log $(SYSTEMD_BUILD)/$(1).log \
		$(or $(6),$(SYSTEMD_KDTB)) $(SYSTEMD_BUILD)/$(1).qcow2 >/dev/null; echo $$? >$(SYSTEMD_BUILD)/$(1).status; }

# The boots that time something run under --icount: the guest's clock counts its own work,
# so kicker's periods in the journal and lifeguard's sequence are timed by
# the board itself, whatever the host's load.
board-systemd-boot-units: board-systemd
	@$(call systemd_boot,units,--icount --timeout 900 --script $(TOP)/board/systemd/tests/units.sh,raw,$(SYSTEMD_IMAGE),$(SYSTEMD_SCRIPT_APPEND))
board-systemd-boot-timed: board-systemd
	@$(call systemd_boot,timed,--icount --timeout 900 --service $(TOP)/board/tests/lifeguard-timed.sh,raw,$(SYSTEMD_IMAGE))
board-systemd-boot-next: board-systemd-boot-timed
	@$(call systemd_boot,next,--timeout 900 --script $(TOP)/board/systemd/tests/after-restart.sh,qcow2,$(SYSTEMD_BUILD)/timed.qcow2,$(SYSTEMD_SCRIPT_APPEND))
board-systemd-boot-memory: board-systemd
	@$(call systemd_boot,memory,--icount --timeout 900 --service $(TOP)/board/tests/lifeguard-restart.sh,raw,$(SYSTEMD_IMAGE))
board-systemd-boot-bare: board-systemd $(SYSTEMD_BARE)/zImage
	@$(call systemd_boot,bare,--icount --timeout 900 --script $(TOP)/board/systemd/tests/bare.sh,raw,$(SYSTEMD_IMAGE),$(SYSTEMD_BARE_APPEND),$(SYSTEMD_BARE_KDTB))

# The board is made here, once, and only booted below.  The suite's
# report is judged by the kernel's KTAP parser too, as every board boot's.
check_builds_board-systemd-check := board-systemd $(SYSTEMD_BARE)/zImage
board-systemd-check: $(check_builds_board-systemd-check)
	$(call board_boots_of,board-systemd $(SYSTEMD_BARE)/zImage,$(addprefix board-systemd-boot-,units next memory bare))
	@status=0; $(TOP)/board/systemd/check $(SYSTEMD_BUILD) >$(SYSTEMD_BUILD)/check.log || status=$$?; \
	cat $(SYSTEMD_BUILD)/check.log; \
	$(TOP)/board/ktap-report --status $$status $(SYSTEMD_BUILD)/check.log
