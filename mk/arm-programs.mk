# The supervision programs for the device: the build of mk/programs.mk with
# the ARM cross compiler for ARMv5TE (small: -Os, stripped), linked against
# the device's own C library, glibc 2.31, so that they start on every glibc
# from 2.31 on, and copied into $(OUT)/.  Their sandboxed suite runs against
# those ARM binaries under QEMU's user mode on that same glibc, emulating the
# device's ARM926EJ-S so that an instruction newer than ARMv5TE fails the run.
#
#   make arm-programs          $(OUT)/lifeguard, $(OUT)/kicker, $(OUT)/ifnudge
#   make arm-programs-check    refuse any of them (or the suite's probe library)
#                              that needs more than glibc 2.31, then run the
#                              programs suite on them under qemu-arm
#
# The glibc 2.31 sysroot is built into the cache by scripts/glibc-sysroot.
# A device SDK's toolchain links against its own C library instead, which
# then serves to run, check and pack the programs:
#   make arm-programs-check ARM_PROGRAMS_CROSS=<prefix>- ARM_PROGRAMS_SYSROOT=<its sysroot> \
#       ARM_PROGRAMS_GLIBC=<its glibc version>

ARM_PROGRAMS := $(BSP_PROGRAMS)
ARM_PROGRAMS_CROSS ?= $(BSP_CROSS)
ARM_PROGRAMS_SYSROOT ?=
ARM_PROGRAMS_GLIBC ?= 2.31
ARM_PROGRAMS_BUILD := $(BUILD)/programs-$(patsubst %-,%,$(ARM_PROGRAMS_CROSS))
# Names the sysroot in use; rewritten only when that changes.
ARM_PROGRAMS_SYSROOT_FILE := $(BUILD)/arm-programs-sysroot.dir
arm_programs_sysroot = $$(cat $(ARM_PROGRAMS_SYSROOT_FILE))

# Debian's cross compiler is made for its own armel glibc; pointed at another
# sysroot it is told where that sysroot's headers, start files and libraries
# are, next to its own headers and the C++ ones.  libstdc++ and libgcc are
# linked in: the toolchain's shared ones need a newer glibc than 2.31.
arm_programs_gcc = $$($(BSP_CROSS)gcc -dumpversion)
arm_programs_static = -march=armv5te -static-libstdc++ -static-libgcc
arm_programs_sysroot_flags = $(arm_programs_static) --sysroot=$(1) -nostdinc \
	-isystem /usr/$(BSP_TRIPLET)/include/c++/$(arm_programs_gcc) \
	-isystem /usr/$(BSP_TRIPLET)/include/c++/$(arm_programs_gcc)/$(BSP_TRIPLET) \
	-isystem /usr/lib/gcc-cross/$(BSP_TRIPLET)/$(arm_programs_gcc)/include \
	-isystem $(1)/usr/include -B$(1)/usr/lib/ -L$(1)/usr/lib -L$(1)/lib
# A toolchain of a device SDK knows where its own C library is.
arm_programs_own_glibc = $(call arm_programs_sysroot_flags,$(arm_programs_sysroot))
ARM_PROGRAMS_FLAGS = $(if $(ARM_PROGRAMS_SYSROOT),$(arm_programs_static),$(arm_programs_own_glibc))
ARM_PROGRAMS_RUNNER = qemu-arm-static -cpu arm926 -L $(arm_programs_sysroot)
ARM_PROGRAMS_RUNNER_PACKAGES := qemu-user-static
arm_programs_make = $(MAKE) --no-print-directory -f $(TOP)/Makefile \
	PROGRAMS_CROSS=$(ARM_PROGRAMS_CROSS) PROGRAMS_FLAGS="$(ARM_PROGRAMS_FLAGS)"

ALL_TARGETS += $(addprefix $(OUT)/,$(ARM_PROGRAMS))
CHECK_TARGETS += arm-programs-check

.PHONY: arm-programs arm-programs-build arm-programs-check arm-programs-floor-test FORCE

arm-programs: $(addprefix $(OUT)/,$(ARM_PROGRAMS))

$(ARM_PROGRAMS_SYSROOT_FILE): FORCE
	@mkdir -p $(@D)
	@dir=$(or $(ARM_PROGRAMS_SYSROOT),$$($(TOP)/scripts/glibc-sysroot)) && \
		$(call update_file,$@,"$$dir")

arm-programs-build: $(ARM_PROGRAMS_SYSROOT_FILE)
	+@$(arm_programs_make) programs

$(addprefix $(OUT)/,$(ARM_PROGRAMS)): $(OUT)/%: arm-programs-build
	@mkdir -p $(@D)
	@cmp -s $(ARM_PROGRAMS_BUILD)/$* $@ || cp $(ARM_PROGRAMS_BUILD)/$* $@

# The programs suite is built for this machine whatever the programs are
# built for: the one of mk/programs.mk.
check_builds_arm-programs-check := arm-programs programs-suite
arm-programs-check: $(check_builds_arm-programs-check) arm-programs-floor-test
	+@$(arm_programs_make) programs-probe
	@$(TOP)/scripts/check-glibc-floor $(ARM_PROGRAMS_GLIBC) "$(arm_programs_sysroot)" \
		$(addprefix $(OUT)/,$(ARM_PROGRAMS)) $(ARM_PROGRAMS_BUILD)/probe/libprogram-probe.so
	@echo "--- $(ARM_PROGRAMS) and the probe load on glibc $(ARM_PROGRAMS_GLIBC)"
	+@$(arm_programs_make) -o programs-suite check-programs PROGRAMS_RUNNER="$(ARM_PROGRAMS_RUNNER)" \
		PROGRAMS_RUNNER_PACKAGE="$(ARM_PROGRAMS_RUNNER_PACKAGES)"

# The floor check itself, on small programs that it must refuse or pass,
# built with Debian's cross compiler whatever builds the programs.
arm-programs-floor-test:
	@sysroot=$$($(TOP)/scripts/glibc-sysroot) && \
		$(TOP)/tests/glibc-floor/check-glibc-floor-test $(BUILD)/glibc-floor-test "$$sysroot" \
		$(BSP_CROSS)g++ $(call arm_programs_sysroot_flags,$$sysroot)
