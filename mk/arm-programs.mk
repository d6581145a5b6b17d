# The supervision programs cross-built for the device (ARMv5TE, glibc),
# small: -Os, with stripped copies in $(OUT)/.
#
#   make arm-programs          $(OUT)/lifeguard, $(OUT)/kicker, $(OUT)/ifnudge
#
# ARM_CROSS names another toolchain prefix, for instance the one that
# matches the device's glibc.

ARM_CROSS ?= arm-linux-gnueabi-
ARM_PROGRAMS := lifeguard kicker ifnudge
ARM_BUILD := $(BUILD)/arm
ARM_PACKAGES := g++-arm-linux-gnueabi binutils-arm-linux-gnueabi
# 64-bit file offsets: kicker maps the RTC block from /dev/mem at an offset
# above 2 GiB.
ARM_CXXFLAGS := -std=c++20 -march=armv5te -Os -D_FILE_OFFSET_BITS=64 \
	-Wall -Wextra -Werror -MMD -MP

arm_program_sources = $(filter-out %_test.cpp,$(wildcard $(TOP)/tools/$(1)/*.cpp))
ARM_PRESENT := $(foreach p,$(ARM_PROGRAMS),$(if $(call arm_program_sources,$(p)),$(p)))

ALL_TARGETS += $(addprefix $(OUT)/,$(ARM_PRESENT))

.PHONY: arm-programs arm-packages
arm-programs: $(addprefix $(OUT)/,$(ARM_PRESENT))
	@$(foreach p,$(filter-out $(ARM_PRESENT),$(ARM_PROGRAMS)),echo "arm: $(p): not yet present (tools/$(p)/), skipped";)

arm-packages:
	@$(NEED) $(ARM_PACKAGES)

define arm_program
$(ARM_BUILD)/bin/$(1): $(call arm_program_sources,$(1)) | arm-packages
	@mkdir -p $$(@D)
	@echo "  CXX     $$@"
	@$(ARM_CROSS)g++ $(ARM_CXXFLAGS) -MF $$@.d -I$(TOP)/tools/$(1) -o $$@ $$(filter %.cpp,$$^)

$(OUT)/$(1): $(ARM_BUILD)/bin/$(1)
	@mkdir -p $$(@D)
	@$(ARM_CROSS)strip -o $$@ $$<
	@echo "  STRIP   $$@ ($$$$(stat -c %s $$@) bytes)"

-include $(ARM_BUILD)/bin/$(1).d
endef
$(foreach p,$(ARM_PRESENT),$(eval $(call arm_program,$(p))))
