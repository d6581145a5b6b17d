# Real kernel builds of the board modules, and the checks on them.
#
# The modules are built out of place through drivers/Makefile, from the same
# sources that the host tests use:
# - for the device configuration: Debian's linux-source-6.1 configured with
#   mxs_defconfig (the i.MX28 configuration) and cross-built for ARMv5TE;
#   the prepared tree is cached outside the repository (scripts/kernel-tree);
# - for Debian's own amd64 kernel, against linux-headers-amd64.
#
#   make kernel-modules        the six .ko for the device into $(OUT)/
#   make kernel-check-amd64    amd64 build, W=1, warnings are errors
#   make kernel-check-mxs      device build, W=1, warnings are errors, sparse
#   make kernel-checkpatch     checkpatch --strict on every driver file
#   make kernel-modinfo        licence, description, depends and aliases

KERNEL_MODULES := vorskMkII pelnoMkIII trivaneMkII trivaneMkIII oxel navtap
KERNEL_ARCH := arm
KERNEL_CROSS := arm-linux-gnueabi-
KERNEL_DEFCONFIG := mxs_defconfig
KERNEL_BUILD := $(BUILD)/kernel
KERNEL_PACKAGES := make gcc gcc-arm-linux-gnueabi linux-source-6.1 sparse bc bison flex \
	libssl-dev libelf-dev kmod

# The device tree and the amd64 headers, as shell expressions for recipes.
kernel_mxs_tree = "$$($(TOP)/scripts/kernel-tree $(KERNEL_ARCH) $(KERNEL_DEFCONFIG) $(KERNEL_CROSS))"
kernel_amd64_tree = "$$($(TOP)/scripts/kernel-headers)"

# drivers/Makefile for one kernel tree (KDIR) and one build folder (BUILDDIR),
# with JOBS jobs unless this make already shares out jobs of its own.
kernel_jobs = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j$(JOBS))
kernel_make = $(MAKE) --no-print-directory -C $(TOP)/drivers $(kernel_jobs)
kernel_make_mxs = $(kernel_make) ARCH=$(KERNEL_ARCH) CROSS_COMPILE=$(KERNEL_CROSS) KDIR=$(kernel_mxs_tree)

# The builds are out of place: no build output may appear among the sources.
kernel_sources_clean = left=$$(cd $(TOP)/drivers && find . -name '*.o' -o -name '*.ko' \
	-o -name '*.mod' -o -name '*.mod.c' -o -name '.*.cmd' -o -name Module.symvers \
	-o -name modules.order); \
	if [ -n "$$left" ]; then echo "kernel: build output in drivers/:" $$left >&2; exit 1; fi

KERNEL_KOS := $(patsubst %,$(OUT)/%.ko,$(KERNEL_MODULES))
ALL_TARGETS += $(KERNEL_KOS)
CHECK_TARGETS += kernel-check-amd64 kernel-check-mxs kernel-checkpatch kernel-modinfo

.PHONY: kernel-modules kernel-build-mxs kernel-check-amd64 kernel-check-mxs \
	kernel-checkpatch kernel-modinfo kernel-packages

kernel-packages:
	@$(NEED) $(KERNEL_PACKAGES)

kernel-modules: $(KERNEL_KOS)

# The device build proper: no extra warnings, so that it is what anyone
# building for the device gets.  The copies in $(OUT) lose their debug
# information, as `make modules_install INSTALL_MOD_STRIP=1` would do.
kernel-build-mxs: kernel-packages
	+@$(kernel_make_mxs) BUILDDIR=$(KERNEL_BUILD)/mxs

$(OUT)/%.ko: kernel-build-mxs
	@mkdir -p $(@D)
	@$(KERNEL_CROSS)strip --strip-debug -o $@.tmp $(KERNEL_BUILD)/mxs/$*.ko && mv $@.tmp $@

kernel-check-amd64: kernel-packages
	+@$(TOP)/scripts/kbuild-strict $(KERNEL_BUILD)/amd64.log \
		$(kernel_make) KDIR=$(kernel_amd64_tree) BUILDDIR=$(KERNEL_BUILD)/amd64 \
		W=1 KCFLAGS=-Werror
	@$(kernel_sources_clean)

# C=2 runs sparse on every source, built or not; -Wsparse-error makes its
# findings errors, and kbuild-strict fails on any it printed.
kernel-check-mxs: kernel-packages
	+@$(TOP)/scripts/kbuild-strict $(KERNEL_BUILD)/mxs-check.log \
		$(kernel_make_mxs) BUILDDIR=$(KERNEL_BUILD)/mxs-check \
		W=1 KCFLAGS=-Werror C=2 CF=-Wsparse-error
	@$(kernel_sources_clean)

kernel-checkpatch: kernel-packages
	@cd $(TOP) && scripts/checkpatch-drivers $$(find drivers -name '*.[ch]' | sort)

kernel-modinfo: kernel-build-mxs kernel-check-amd64
	@$(TOP)/scripts/check-modinfo $(KERNEL_BUILD)/mxs $(KERNEL_MODULES)
	@$(TOP)/scripts/check-modinfo $(KERNEL_BUILD)/amd64 $(KERNEL_MODULES)
