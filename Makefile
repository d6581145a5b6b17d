# Top-level build.  Each area of the project adds its own targets from a
# fragment in mk/: ALL_TARGETS for `make`, CHECK_TARGETS for `make check`.

SHELL := /bin/bash
# make splits every path at its blanks, the checkout's too.
ifneq ($(words $(CURDIR) $(MAKEFILE_LIST)),2)
$(error a blank in the path of the checkout or of the folder make runs in ($(CURDIR)): make cannot handle it; clone into a folder whose path has none)
endif
TOP := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD := $(TOP)/build
OUT := $(TOP)/out
JOBS ?= $(shell nproc)
NEED := $(TOP)/scripts/need-packages
# What each check skipped, for the summary that `make check` ends with:
# the JUnit report of every ctest run (pass $(call ctest_report,NAME) to
# it) and the output of each check, where shell suites say "SKIP what: why".
REPORTS := $(BUILD)/reports
ctest_report = --output-junit $(REPORTS)/$(1).xml
# update_file FILE,TEXT: a shell line that writes TEXT, one shell word, into
# FILE only when FILE holds something else, so that what depends on FILE is
# remade only when TEXT changes.
update_file = { printf '%s\n' $(2) | cmp -s - $(1) || printf '%s\n' $(2) >$(1); }

ALL_TARGETS :=
CHECK_TARGETS :=
FORMAT_TARGETS :=

.PHONY: all check format clean print-packages
all:

# The tables of modules and programs first: every fragment reads them.
include $(TOP)/mk/modules.mk
include $(filter-out $(TOP)/mk/modules.mk,$(sort $(wildcard $(TOP)/mk/*.mk)))

all: $(ALL_TARGETS)

# The checks run one after another: several of them install packages, and
# each one already builds in parallel inside.  Whether they pass or not,
# the run ends with the cases that were skipped, counted by reason.
check:
	@rm -rf $(REPORTS); mkdir -p $(REPORTS); status=0; \
	for t in $(CHECK_TARGETS); do \
		echo "==> $$t"; \
		$(MAKE) --no-print-directory $$t | tee $(REPORTS)/$$t.log; \
		[ $${PIPESTATUS[0]} = 0 ] || { status=1; echo "==> $$t failed"; break; }; \
	done; \
	$(TOP)/scripts/skipped-cases $(REPORTS); \
	[ $$status != 0 ] || echo "==> all checks passed"; \
	exit $$status

format: $(FORMAT_TARGETS)

# Every Debian package that `make`, `make check`, `make run` and `make bench`
# install, in one line, from the lists their recipes hand to need-packages.
print-packages:
	@$(TOP)/scripts/list-packages $(foreach v,$(filter %_PACKAGES,$(.VARIABLES)),$($(v)))

clean:
	rm -rf $(BUILD) $(OUT)
