# Real kernel builds of the board modules, and the checks on them.
#
# The modules are built out of place through drivers/Makefile, from the same
# sources that the host tests use, for two kernel series, 5.10 (the
# device's) and 6.1:
# - for the device configuration: Debian's linux-source-5.10 and
#   linux-source-6.1 configured with mxs_defconfig (the i.MX28
#   configuration) and cross-built for ARMv5TE; the prepared trees are
#   cached outside the repository (scripts/kernel-tree);
# - for Debian's own amd64 kernels, against the linux-headers-amd64 of
#   Debian 11 (5.10, unpacked into the cache) and Debian 12 (6.1), whose
#   complete Module.symvers lets modpost prove that the modules need no
#   symbol that the kernel does not export (scripts/kernel-headers).
#
#   make kernel-modules           the six .ko for the device (5.10) into $(OUT)/
#   make kernel-check-amd64       amd64 builds, W=1, warnings are errors
#   make kernel-check-mxs         device builds, W=1, warnings are errors, sparse
#   make kernel-check-amd64-5.10  one series of each (also -6.1)
#   make kernel-check-mxs-5.10
#   make kernel-checkpatch        checkpatch --strict on every driver file
#   make kernel-modinfo           licence, description, depends, vermagic, aliases
#   make kernel-check-scripts     the checkers above on canned builds and modules

KERNEL_MODULES := $(BSP_MODULES)
KERNEL_ARCH := arm
KERNEL_DEFCONFIG := mxs_defconfig
KERNEL_BUILD := $(BUILD)/kernel
KERNEL_PACKAGES := make gcc gcc-$(BSP_TRIPLET) linux-source-6.1 sparse bc bison flex \
	libssl-dev libelf-dev kmod

KERNEL_SERIES := 5.10 6.1
# The device's own series, which the modules in $(OUT) are built for.
KERNEL_DEVICE_SERIES := 5.10

# The commands that print the device tree and the amd64 headers of a
# series.  Recipes keep the path in kdir before they build, so that a tree
# that cannot be made stops the recipe with the script's own message.
kernel_mxs_tree = JOBS=$(JOBS) $(TOP)/scripts/kernel-tree -s $(1) $(KERNEL_ARCH) $(KERNEL_DEFCONFIG) $(BSP_CROSS)
kernel_amd64_tree = $(TOP)/scripts/kernel-headers $(1)

# drivers/Makefile for the kernel tree in kdir and one build folder
# (BUILDDIR).
kernel_make = $(MAKE) --no-print-directory -C $(TOP)/drivers $(make_jobs) KDIR="$$kdir"
kernel_make_mxs = $(kernel_make) ARCH=$(KERNEL_ARCH) CROSS_COMPILE=$(BSP_CROSS)

# Debian 11 built its 5.10 headers' helpers with gcc-10, which Debian 12
# lacks, and names it in the headers' .kernelvariables.
kernel_amd64_cc = $(if $(filter 5.10,$(1)),CC=gcc)

# The builds are out of place: no build output may appear among the sources.
kernel_sources_clean = left=$$(cd $(TOP)/drivers && find . -name '*.o' -o -name '*.ko' \
	-o -name '*.mod' -o -name '*.mod.c' -o -name '.*.cmd' -o -name Module.symvers \
	-o -name modules.order); \
	if [ -n "$$left" ]; then echo "kernel: build output in drivers/:" $$left >&2; exit 1; fi

KERNEL_KOS := $(patsubst %,$(OUT)/%.ko,$(KERNEL_MODULES))
ALL_TARGETS += $(KERNEL_KOS)
CHECK_TARGETS += kernel-check-scripts kernel-check-amd64 kernel-check-mxs kernel-checkpatch \
	kernel-modinfo

.PHONY: kernel-modules kernel-build-mxs kernel-check-amd64 kernel-check-mxs \
	$(addprefix kernel-check-amd64-,$(KERNEL_SERIES)) \
	$(addprefix kernel-check-mxs-,$(KERNEL_SERIES)) \
	kernel-checkpatch kernel-modinfo kernel-packages kernel-check-scripts

kernel-packages:
	@$(NEED) $(KERNEL_PACKAGES)

kernel-modules: $(KERNEL_KOS)

# The device build proper: no extra warnings, so that it is what anyone
# building for the device gets.  The copies in $(OUT) lose their debug
# information, as `make modules_install INSTALL_MOD_STRIP=1` would do.
kernel-build-mxs: kernel-packages
	+@kdir=$$($(call kernel_mxs_tree,$(KERNEL_DEVICE_SERIES))) && \
		$(kernel_make_mxs) BUILDDIR=$(KERNEL_BUILD)/mxs

$(OUT)/%.ko: kernel-build-mxs
	@mkdir -p $(@D)
	@$(BSP_CROSS)strip --strip-debug -o $@.tmp $(KERNEL_BUILD)/mxs/$*.ko && mv $@.tmp $@

kernel-check-amd64: $(addprefix kernel-check-amd64-,$(KERNEL_SERIES))
kernel-check-mxs: $(addprefix kernel-check-mxs-,$(KERNEL_SERIES))

# The headers' Module.symvers is complete, so kbuild-strict excuses no
# missing symbol version and modpost checks every symbol the modules use.
$(addprefix kernel-check-amd64-,$(KERNEL_SERIES)): kernel-check-amd64-%: kernel-packages
	+@kdir=$$($(call kernel_amd64_tree,$*)) && \
		$(TOP)/scripts/kbuild-strict $(KERNEL_BUILD)/amd64-$*.log \
		$(kernel_make) $(call kernel_amd64_cc,$*) BUILDDIR=$(KERNEL_BUILD)/amd64-$* \
		W=1 KCFLAGS=-Werror
	@$(kernel_sources_clean)

# C=2 runs sparse on every source, built or not; -Wsparse-error makes its
# findings errors, and kbuild-strict fails on any it printed.  A prepared
# tree has no Module.symvers, so modpost cannot check symbols here: the
# amd64 builds do that.
$(addprefix kernel-check-mxs-,$(KERNEL_SERIES)): kernel-check-mxs-%: kernel-packages
	+@kdir=$$($(call kernel_mxs_tree,$*)) && \
		$(TOP)/scripts/kbuild-strict --no-symvers $(KERNEL_BUILD)/mxs-$*-check.log \
		$(kernel_make_mxs) BUILDDIR=$(KERNEL_BUILD)/mxs-$*-check \
		W=1 KCFLAGS=-Werror C=2 CF=-Wsparse-error
	@$(kernel_sources_clean)

# The builds above are only as strict as kbuild-strict and check-modinfo.
kernel-check-scripts:
	@$(TOP)/tests/kbuild/kbuild-strict.sh
	@$(TOP)/tests/kbuild/check-modinfo.sh
	@echo "kernel-check-scripts: kbuild-strict and check-modinfo fail where they should"

kernel-checkpatch: kernel-packages
	@cd $(TOP) && scripts/checkpatch-drivers $$(find drivers -name '*.[ch]' | sort)

# Each build against the tree it was made for: the device build of 5.10,
# the checked builds of 6.1, and the amd64 builds of both.  In `make check`
# it takes those builds from the checks that make them.
check_after_kernel-modinfo := kernel-check-amd64 kernel-check-mxs
check_done_kernel-modinfo := kernel-check-amd64 kernel-check-mxs-6.1
kernel-modinfo: kernel-build-mxs kernel-check-amd64 kernel-check-mxs-6.1
	@set -e; \
	kdir=$$($(call kernel_mxs_tree,$(KERNEL_DEVICE_SERIES))); \
	$(TOP)/scripts/check-modinfo "$$kdir" $(KERNEL_BUILD)/mxs $(KERNEL_MODULES); \
	kdir=$$($(call kernel_mxs_tree,6.1)); \
	$(TOP)/scripts/check-modinfo "$$kdir" $(KERNEL_BUILD)/mxs-6.1-check $(KERNEL_MODULES); \
	for s in $(KERNEL_SERIES); do \
		kdir=$$($(call kernel_amd64_tree,$$s)); \
		$(TOP)/scripts/check-modinfo "$$kdir" $(KERNEL_BUILD)/amd64-$$s $(KERNEL_MODULES); \
	done
