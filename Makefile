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
# The device's cross compiler, for every fragment and, exported, for every
# script: its prefix (scripts/bsp-cross) and its Debian packages' suffix.
BSP_CROSS := $(shell $(TOP)/scripts/bsp-cross)
BSP_TRIPLET := $(patsubst %-,%,$(BSP_CROSS))
export BSP_CROSS
# The jobs of a make that a recipe runs: JOBS, unless this make already
# shares out jobs of its own, which the recipe's make then takes.
make_jobs = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j$(JOBS))
# What each check skipped, for the summary that `make check` ends with:
# the JUnit report of every ctest run (pass $(call ctest_report,NAME) to
# it) and the output of each check, where shell suites say "SKIP what: why".
REPORTS := $(BUILD)/reports
ctest_report = --output-junit $(REPORTS)/$(1).xml
# update_file FILE,TEXT: a shell line that writes TEXT, one shell word, into
# FILE only when FILE holds something else, so that what depends on FILE is
# remade only when TEXT changes; FILE is replaced whole, so that a make
# beside never reads it half written.
update_file = { printf '%s\n' $(2) | cmp -s - $(1) || { printf '%s\n' $(2) >$(1).$$$$ && mv $(1).$$$$ $(1); }; }

ALL_TARGETS :=
CHECK_TARGETS :=
FORMAT_TARGETS :=

.PHONY: all check format clean print-packages
all:

# The tables of modules and programs first: every fragment reads them.
include $(TOP)/mk/modules.mk
include $(filter-out $(TOP)/mk/modules.mk,$(sort $(wildcard $(TOP)/mk/*.mk)))

# The board's builds that take longest, started first: its boards, with
# the programs they install and their kernels.
check_builds_board-check := $(BOARD_CHECK_BOARDS)

all: $(ALL_TARGETS)

# The checks run side by side under one jobserver, each as a stage that
# keeps its output together and in $(REPORTS)/<check>.log.  A stage is a
# make of its own; what several stages share is built once, first, by this
# make: a fragment names a check's shared builds in check_builds_<check>
# (the stage's make takes them as done, -o) and the checks that must end
# before it starts, because they build into the same folders, in
# check_after_<check>.  Whether they pass or not, the run ends with the
# cases that were skipped, counted by reason, and names each check that
# failed or did not run.
CHECK_STAGES = $(addprefix check-stage-,$(CHECK_TARGETS))
# The board's stages first: they are the longest, with the checks that
# wait for them.  The others run at a lower priority (nice), so that they
# take what the board's chain leaves of the processors.
check_first = $(filter %board-check,$(CHECK_STAGES)) $(filter-out %board-check,$(CHECK_STAGES))
check_chain = $(foreach t,$(CHECK_TARGETS),$(if $(filter board-%,$(check_builds_$(t))),$(t)))

.PHONY: check-stages $(CHECK_STAGES)

# As root, every package the checks need is installed first, in one go:
# one apt-get run costs far less than one in each check.
check:
	@rm -rf $(REPORTS); mkdir -p $(REPORTS); date +%s >$(REPORTS)/started
	@[ "$$(id -u)" != 0 ] || $(NEED) $$($(list_packages))
	+@status=0; $(MAKE) --no-print-directory $(make_jobs) --output-sync=recurse --keep-going \
		check-stages || status=1; \
	$(TOP)/scripts/skipped-cases $(REPORTS); \
	for t in $(CHECK_TARGETS); do \
		[ -e $(REPORTS)/$$t.passed ] || { status=1; echo "==> $$t $$(cat $(REPORTS)/$$t.failed \
			2>/dev/null || echo 'did not run: a build or a check that it waits for failed')"; }; \
	done; \
	$(check_times) >$(REPORTS)/times.txt; \
	[ $$status != 0 ] || echo "==> all checks passed"; \
	exit $$status

# The run's figures, in one place: each check's result line, then the
# whole run's wall time, the processors and the commit.
check_times = { for t in $(CHECK_TARGETS); do \
		printf '%-24s %s\n' $$t "$$(cat $(REPORTS)/$$t.passed 2>/dev/null || \
			cat $(REPORTS)/$$t.failed 2>/dev/null || echo 'did not run')"; \
	done; \
	echo "make check: $$(( $$(date +%s) - $$(cat $(REPORTS)/started) )) s wall on $$(nproc) processors (JOBS=$(JOBS)), $$(git -C $(TOP) describe --always --dirty 2>/dev/null || echo 'no commit')"; }

check-stages: $(check_first)

# Each stage's time is its wall clock and the processor time of all it ran.
.SECONDEXPANSION:
$(CHECK_STAGES): check-stage-%: $$(check_builds_$$*) | $$(addprefix check-stage-,$$(check_after_$$*))
	+@echo "==> $*"; TIMEFORMAT='%0R s (%0U s user, %0S s sys)'; \
	{ time { $(if $(filter $*,$(check_chain)),,nice -n 10) $(MAKE) --no-print-directory $(addprefix -o ,$(check_builds_$*) $(check_done_$*)) $* 2>&1; \
		echo $$? >$(REPORTS)/$*.status; } | tee $(REPORTS)/$*.log; } 2>$(REPORTS)/$*.time; \
	took=$$(cat $(REPORTS)/$*.time) status=$$(cat $(REPORTS)/$*.status); \
	rm $(REPORTS)/$*.time $(REPORTS)/$*.status; \
	if [ "$$status" = 0 ]; then \
		echo "passed in $$took" >$(REPORTS)/$*.passed; echo "==> $* passed in $$took"; \
	else echo "failed after $$took" >$(REPORTS)/$*.failed; echo "==> $* failed after $$took"; exit 1; fi

format: $(FORMAT_TARGETS)

# Every Debian package that `make`, `make check`, `make run` and `make bench`
# install, in one line, from the lists their recipes hand to need-packages.
list_packages = $(TOP)/scripts/list-packages $(foreach v,$(filter %_PACKAGES,$(.VARIABLES)),$($(v)))
print-packages:
	@$(list_packages)

clean:
	rm -rf $(BUILD) $(OUT)
