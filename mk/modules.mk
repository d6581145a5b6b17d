# The board modules and the programs, from their tables, drivers/modules.table
# and tools/programs.table, read through scripts/modules and scripts/programs.
# Every other fragment takes its lists from here; the Makefile reads this
# one first.
# modules_column COLUMN: that column of every module, in the table's order.
modules_column = $(shell $(TOP)/scripts/modules $(1))
BSP_MODULES := $(call modules_column,module)
BSP_PROGRAMS := $(shell $(TOP)/scripts/programs program)
