# User documentation in docs/, checked with the kernel's and the
# distribution's own tools:
#
#   make docs-dtb              the example board tree, $(OUT)/imx28-velkrant-example.dtb
#   make docs-check-devicetree bindings, their examples and the example board
#                              tree: yamllint, dt-doc-validate, cpp + dtc, and
#                              dt-validate against our schemas and the kernel's
#   make docs-check-abi        docs/ABI: the kernel's ABI parser, the fields,
#                              the reStructuredText, and each driver's files
#   make docs-check-units      the example systemd units in docs/examples:
#                              systemd-analyze verify, and their exposure
#                              rated offline against the guide's figures
#   make docs-check-examples   the guide's examples of section 5 and 7, run on
#                              the emulated board as they are written
#   make docs-check-prose      the counts and lists of modules and programs in
#                              the prose, and the table of the checks

DOCS_BUILD := $(BUILD)/docs
DOCS_DT := $(TOP)/docs/tools/devicetree
DOCS_DTB := $(OUT)/imx28-velkrant-example.dtb
DOCS_UNITS := $(wildcard $(TOP)/docs/examples/*.service)
DOCS_DT_PACKAGES := device-tree-compiler cpp
DOCS_SCHEMA_PACKAGES := dt-schema yamllint $(DOCS_DT_PACKAGES)
DOCS_ABI_PACKAGES := perl python3-sphinx
DOCS_UNITS_PACKAGES := systemd
DOCS_EXAMPLES_PACKAGES := g++-$(BSP_TRIPLET)

ALL_TARGETS += docs-dtb
CHECK_TARGETS += docs-check-devicetree docs-check-abi docs-check-units docs-check-examples \
	docs-check-prose

.PHONY: docs-dtb docs-check-devicetree docs-check-abi docs-check-units docs-check-examples \
	docs-check-prose

docs-dtb: $(DOCS_DTB)

$(DOCS_DTB): $(TOP)/docs/boards/imx28-velkrant-example.dts $(DOCS_DT)
	@$(NEED) $(DOCS_DT_PACKAGES)
	@$(DOCS_DT) board "$$($(TOP)/scripts/kernel-source)" $@
	@echo "  DTB     $@"

docs-check-devicetree:
	@$(NEED) $(DOCS_SCHEMA_PACKAGES)
	@$(DOCS_DT) check "$$($(TOP)/scripts/kernel-source)" $(DOCS_BUILD)/devicetree

docs-check-abi:
	@$(NEED) $(DOCS_ABI_PACKAGES)
	@$(TOP)/docs/tools/abi-check "$$($(TOP)/scripts/kernel-source)" $(DOCS_BUILD)/abi

# The programs are not installed on the build machine, so that one
# complaint of systemd-analyze is let through.
docs-check-units:
	@$(NEED) $(DOCS_UNITS_PACKAGES)
	@out=$$(systemd-analyze verify --man=no $(DOCS_UNITS) 2>&1 | \
		grep -v ': Command /usr/sbin/[a-z]* is not executable: No such file or directory$$'); \
	if [ -n "$$out" ]; then printf '%s\n' "$$out"; echo "units: FAILED"; exit 1; fi
	@$(TOP)/docs/tools/unit-exposure --offline $(DOCS_UNITS)
	@echo "units: $(notdir $(DOCS_UNITS)) verify"

# The emulated boards and their images come from mk/board.mk, built once
# for all the checks that boot them.
check_builds_docs-check-examples := $(BOARD_CHECK_BOARDS)
docs-check-examples: $(check_builds_docs-check-examples)
	@$(NEED) $(DOCS_EXAMPLES_PACKAGES)
	@$(call board_each,$(TOP)/docs/tools/guide-examples $(DOCS_BUILD)/examples-$$k $$images)

# The prose as it is, then the check itself: a table with one more module
# (a copy of the last line driver's row) and a check without a row must
# each fail it.
docs-check-prose:
	@$(TOP)/docs/tools/prose-check -c "$(CHECK_TARGETS)"
	@mkdir -p $(DOCS_BUILD); table=$(DOCS_BUILD)/modules-plus-one.table; \
	awk '{ print } /^[a-z]/ && !/ i2c / { last = $$0 } \
		END { $$0 = last; $$1 = $$1 "Copy"; $$6 = $$6 "Copy"; print }' \
		$(TOP)/drivers/modules.table >$$table; \
	for args in "-t $$table" "-c docs-check-nonesuch"; do \
		if $(TOP)/docs/tools/prose-check $$args >$(DOCS_BUILD)/prose.out; then \
			cat $(DOCS_BUILD)/prose.out; echo "prose: passed with $$args"; exit 1; fi; \
	done; echo "prose: fails with one more module and with a check without its row"
