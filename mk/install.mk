# Installing into the device's root file system, and the calls of the
# distribution build systems that do it for an image.
#
#   make install DESTDIR=<root fs> [KERNEL_SRC=<device kernel tree> [O=<its object tree>]]
#       the ARM programs (mk/arm-programs.mk) in /usr/sbin and their units
#       in /lib/systemd/system (tools/Makefile install); given the kernel
#       tree (KDIR= as well), the six modules in
#       /lib/modules/<release>/extra/ (drivers/Makefile modules_install),
#       indexed by `depmod -b`.  ARCH and CROSS_COMPILE default to the
#       device's, arm and arm-linux-gnueabi-.
#   make install-check
#       the command lines of OpenEmbedded and Buildroot, and `make install`
#       itself, run in a clean clone against the 5.10 board kernel, a source
#       tree with a separate object tree (tests/kbuild/build-systems.sh)

INSTALL_ARCH = $(or $(ARCH),$(KERNEL_ARCH))
INSTALL_CROSS = $(or $(CROSS_COMPILE),$(BSP_CROSS))
install_kernel = $(or $(KERNEL_SRC),$(KDIR))
# The kernel's object tree, as drivers/Makefile takes it; the release its
# modules carry first in their vermagic.
install_objtree = $(if $(filter command line,$(origin O)),$(O),$(or $(KBUILD_OUTPUT),$(install_kernel)))
install_release = sed -n 's/^\#define UTS_RELEASE "\(.*\)"$$/\1/p' $(install_objtree)/include/generated/utsrelease.h
INSTALL_PACKAGES := kmod make gcc-$(BSP_TRIPLET)
INSTALL_CHECK_PACKAGES := git make kmod systemd gcc-$(BSP_TRIPLET) g++-$(BSP_TRIPLET) \
	binutils-$(BSP_TRIPLET) util-linux

CHECK_TARGETS += install-check

.PHONY: install install-check

install: $(ARM_PROGRAMS_SYSROOT_FILE)
ifeq ($(DESTDIR),)
	@echo "install: give the device's root file system as DESTDIR=<folder>" >&2; exit 2
endif
	+@$(arm_programs_make) programs-install DESTDIR=$(abspath $(DESTDIR))
ifeq ($(install_kernel),)
	@echo "install: no modules installed: give the device kernel's tree as KERNEL_SRC=<tree>" \
		"(and O=<its object tree> if it was built with make O=)"
else
	@$(NEED) $(INSTALL_PACKAGES)
	+@$(MAKE) --no-print-directory -C $(TOP)/drivers ARCH=$(INSTALL_ARCH) CROSS_COMPILE=$(INSTALL_CROSS) \
		KERNEL_SRC=$(install_kernel) modules_install INSTALL_MOD_PATH=$(abspath $(DESTDIR))
	@release=$$($(install_release)) && [ -n "$$release" ] || \
		{ echo "install: $(install_objtree) names no kernel release" >&2; exit 1; }; \
		depmod -b $(abspath $(DESTDIR)) $$release && \
		echo "  DEPMOD  $(abspath $(DESTDIR))/lib/modules/$$release"
endif

# The 5.10 board kernel is a full `make O=` build of the pristine source:
# System.map and Module.symvers, so that kbuild's depmod runs and modpost
# checks symbols, as in a distribution's kernel build.
check_builds_install-check := $(ARM_PROGRAMS_SYSROOT_FILE) $(BOARD_BUILD)/linux-5.10/kernel.dir
install-check: $(check_builds_install-check)
	@$(NEED) $(INSTALL_CHECK_PACKAGES) $(BOARD_PACKAGES)
	@src=$$($(TOP)/scripts/kernel-source 5.10) && obj=$$(cat $(BOARD_BUILD)/linux-5.10/kernel.dir) && \
		$(TOP)/tests/kbuild/build-systems.sh $(BUILD)/build-systems "$$src" "$$obj" \
		"$(arm_programs_sysroot)" "$(call arm_programs_sysroot_flags,$(arm_programs_sysroot))"
