# Top-level build.  Each area of the project adds its own targets from a
# fragment in mk/: ALL_TARGETS for `make`, CHECK_TARGETS for `make check`.

SHELL := /bin/bash
TOP := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD := $(TOP)/build
OUT := $(TOP)/out
JOBS ?= $(shell nproc)
NEED := $(TOP)/scripts/need-packages

ALL_TARGETS :=
CHECK_TARGETS :=
FORMAT_TARGETS :=

.PHONY: all check format clean
all:

include $(sort $(wildcard $(TOP)/mk/*.mk))

all: $(ALL_TARGETS)

# The checks run one after another: several of them install packages, and
# each one already builds in parallel inside.
check:
	@set -e; for t in $(CHECK_TARGETS); do \
		echo "==> $$t"; $(MAKE) --no-print-directory $$t; \
	done
	@echo "==> all checks passed"

format: $(FORMAT_TARGETS)

clean:
	rm -rf $(BUILD) $(OUT)
