# The supervision programs for the device: the build of mk/programs.mk with
# the ARM cross compiler for ARMv5TE (small: -Os, stripped), copied into
# $(OUT)/, and their sandboxed suite run against those ARM binaries under
# QEMU's user mode, emulating the device's ARM926EJ-S so that an
# instruction newer than ARMv5TE fails the run.
#
#   make arm-programs          $(OUT)/lifeguard, $(OUT)/kicker, $(OUT)/ifnudge
#   make arm-programs-check    the programs suite on them, under qemu-arm

ARM_PROGRAMS := lifeguard kicker ifnudge
ARM_PROGRAMS_CROSS := arm-linux-gnueabi-
ARM_PROGRAMS_SYSROOT := /usr/arm-linux-gnueabi
ARM_PROGRAMS_BUILD := $(BUILD)/programs-$(patsubst %-,%,$(ARM_PROGRAMS_CROSS))
ARM_PROGRAMS_RUNNER := qemu-arm-static -cpu arm926 -L $(ARM_PROGRAMS_SYSROOT)
arm_programs_make = $(MAKE) --no-print-directory -f $(TOP)/Makefile \
	PROGRAMS_CROSS=$(ARM_PROGRAMS_CROSS) PROGRAMS_FLAGS=-march=armv5te

ALL_TARGETS += $(addprefix $(OUT)/,$(ARM_PROGRAMS))
CHECK_TARGETS += arm-programs-check

.PHONY: arm-programs arm-programs-build arm-programs-check

arm-programs: $(addprefix $(OUT)/,$(ARM_PROGRAMS))

arm-programs-build:
	+@$(arm_programs_make) programs

$(addprefix $(OUT)/,$(ARM_PROGRAMS)): $(OUT)/%: arm-programs-build
	@mkdir -p $(@D)
	@cmp -s $(ARM_PROGRAMS_BUILD)/$* $@ || cp $(ARM_PROGRAMS_BUILD)/$* $@

arm-programs-check:
	+@$(arm_programs_make) check-programs PROGRAMS_RUNNER="$(ARM_PROGRAMS_RUNNER)"
