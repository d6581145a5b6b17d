# The kernel's own static checkers, beside the compilers' warnings:
#
#   make static-coccicheck   coccicheck's semantic patches, in report mode,
#                            over drivers/, against the 5.10 device tree
#   make static-clang-tidy   clang-tidy's bugprone, cert and performance
#                            checks over the three programs, compiled as
#                            mk/programs.mk compiles them
#
# Each must find nothing; a finding that the design requires is suppressed
# at its line, with the reason.

STATIC_BUILD := $(BUILD)/static
# Some of the semantic patches run OCaml scripts, which spatch compiles.
STATIC_COCCI_PACKAGES := coccinelle ocaml
STATIC_TIDY_PACKAGES := clang-tidy g++
STATIC_TIDY_CHECKS := -*,bugprone-*,cert-*,performance-*

CHECK_TARGETS += static-coccicheck static-clang-tidy

.PHONY: static-coccicheck static-clang-tidy

# coccicheck exits 0 whatever it reports, so its report is read: a finding
# is a line that begins with the name of a source file.  It runs on a copy of
# drivers/ (M= of an external module), so that it leaves nothing among the
# sources.
static_cocci_copy := $(STATIC_BUILD)/drivers
static_cocci_log := $(STATIC_BUILD)/coccicheck.log
static-coccicheck: kernel-packages
	@$(NEED) $(STATIC_COCCI_PACKAGES)
	@set -e; kdir=$$($(call kernel_mxs_tree,5.10)); \
		rm -rf $(static_cocci_copy) $(static_cocci_log); mkdir -p $(STATIC_BUILD); \
		cp -a $(TOP)/drivers $(static_cocci_copy); \
		if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES \
			make -C "$$kdir" ARCH=$(KERNEL_ARCH) CROSS_COMPILE=$(BSP_CROSS) \
			M=$(static_cocci_copy) coccicheck MODE=report J=$(JOBS) \
			>$(static_cocci_log) 2>&1; then \
			grep -v '^/usr/bin/spatch ' $(static_cocci_log) | tail -n 20 >&2; \
			echo "static-coccicheck: coccicheck failed; log in $(static_cocci_log)" >&2; \
			exit 1; \
		fi; \
		findings=$$(awk -v copy='$(static_cocci_copy)/' 'index($$0, copy) == 1 \
			{ print "drivers/" substr($$0, length(copy) + 1) }' $(static_cocci_log)); \
		if [ -n "$$findings" ]; then \
			printf '%s\n' "$$findings"; \
			echo "static-coccicheck: findings in drivers/; log in $(static_cocci_log)" >&2; \
			exit 1; \
		fi
	@echo "static-coccicheck: drivers/ clean"

# clang-tidy counts the warnings of the checks left out on stderr; only its
# findings go to stdout.
static-clang-tidy:
	@$(NEED) $(STATIC_TIDY_PACKAGES)
	@status=0; for p in $(PROGRAMS); do \
		clang-tidy --quiet --checks='$(STATIC_TIDY_CHECKS)' --warnings-as-errors='*' \
			$(TOP)/tools/$$p/$$p.cpp -- $(PROGRAMS_CXXFLAGS) 2>/dev/null || status=1; \
	done; \
	[ $$status = 0 ] || { echo "static-clang-tidy: findings in tools/" >&2; exit 1; }
	@echo "static-clang-tidy: tools/ clean"
