# Host build: the drivers compiled against the host kernel layer, and their
# test suites, plain and under AddressSanitizer + UndefinedBehaviorSanitizer.

HOST_PACKAGES := cmake ninja-build g++ gcc libgtest-dev libgmock-dev googletest
FORMAT_PACKAGES := clang-format
HOST_BUILD := $(BUILD)/host
HOST_ASAN_BUILD := $(BUILD)/host-asan
# Suites that run through their own check targets carry the label "own-target".
CTEST_FLAGS := --output-on-failure -j$(JOBS) -LE own-target
# `make check-host FILTER=Navtap` runs only the cases whose names match
# that regular expression (ctest -R), in both builds.  (SUITE names the
# board's suites, mk/board.mk.)
FILTER ?=
host_filter = $(if $(FILTER),--no-tests=error -R '$(FILTER)')
ifneq ($(filter check-host,$(MAKECMDGOALS)),)
$(if $(SUITE),$(error check-host: SUITE names board suites; the host cases are chosen with FILTER=$(SUITE)))
endif
# How the sanitised builds' suites run: every finding ends the case.
HOST_SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: host host-asan check-host format-host

define host_configure
	@$(NEED) $(HOST_PACKAGES)
	@cmake -S $(TOP) -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(2) >/dev/null
	@cmake --build $(1) -j$(JOBS)
endef

host:
	$(call host_configure,$(HOST_BUILD),)
	@ln -sf build/host/compile_commands.json $(TOP)/compile_commands.json

host-asan:
	$(call host_configure,$(HOST_ASAN_BUILD),-DBSP_SANITIZE=ON)

# The builds are shared with other checks: `make check` makes them once.
check_builds_check-host := host host-asan
check-host: $(check_builds_check-host)
	@echo "--- host suites, plain"
	@cd $(HOST_BUILD) && ctest $(CTEST_FLAGS) $(host_filter) $(call ctest_report,host)
	@echo "--- host suites, ASan + UBSan"
	@cd $(HOST_ASAN_BUILD) && $(HOST_SANITIZE_ENV) ctest $(CTEST_FLAGS) $(host_filter) \
		$(call ctest_report,host-asan)

# The C++ of the host layer and the tests; the drivers keep the kernel's style.
format-host:
	@$(NEED) $(FORMAT_PACKAGES)
	@git -C $(TOP) ls-files '*.cpp' '*.hpp' | (cd $(TOP) && xargs clang-format -i)

ALL_TARGETS += host
CHECK_TARGETS += check-host
FORMAT_TARGETS += format-host
