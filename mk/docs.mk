# User documentation in docs/: the device-tree bindings and the example
# board tree are validated with the kernel's own tools (dt-schema and dtc,
# against the kernel's schemas too), and the sysfs ABI files are read by
# the kernel's ABI parser.
#
#   make docs-dtb              the example board tree, $(OUT)/imx28-velkrant-example.dtb
#   make docs-check-devicetree bindings, their examples and the board tree
#   make docs-check-abi        docs/ABI in the kernel's ABI format

DOCS_BUILD := $(BUILD)/docs
DOCS_DT := $(TOP)/docs/tools/devicetree
DOCS_DTB := $(OUT)/imx28-velkrant-example.dtb

ALL_TARGETS += docs-dtb
CHECK_TARGETS += docs-check-devicetree docs-check-abi

.PHONY: docs-dtb docs-check-devicetree docs-check-abi

docs-dtb: $(DOCS_DTB)

$(DOCS_DTB): $(TOP)/docs/boards/imx28-velkrant-example.dts $(DOCS_DT)
	@$(NEED) device-tree-compiler cpp
	@$(DOCS_DT) board "$$($(TOP)/scripts/kernel-source)" $@
	@echo "  DTB     $@"

docs-check-devicetree:
	@$(NEED) dt-schema device-tree-compiler cpp yamllint
	@$(DOCS_DT) check "$$($(TOP)/scripts/kernel-source)" $(DOCS_BUILD)/devicetree

docs-check-abi:
	@$(NEED) perl python3-sphinx
	@$(TOP)/docs/tools/abi-check "$$($(TOP)/scripts/kernel-source)" $(DOCS_BUILD)/abi
