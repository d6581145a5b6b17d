# The supervision programs (lifeguard, kicker, ifnudge) and their suite,
# which runs the built binaries in sandboxes (PID, mount and time namespaces,
# files in place of the devices) as root and, where the kernel lets it, as an
# ordinary user.
#
#   make programs          the three programs, into build/programs/
#   make check-programs    the suite against them
#   make programs-install  that build into DESTDIR (tools/Makefile install)
#   make check-programs PROGRAM=kicker   the cases of one program alone
#
# Any build of the programs can be tested; the probe library that the suite
# preloads into them is built with the same compiler:
#   PROGRAMS_CROSS      compiler prefix for programs and probe (arm-linux-gnueabi-)
#   PROGRAMS_FLAGS      extra compiler flags (for example -march=armv5te)
#   PROGRAMS_DIR        the binaries to test (default: what `make programs` built)
#   PROGRAMS_RUNNER     command put in front of each program (a word in
#                       double quotes may hold blanks; files it names are
#                       bound into the sandbox, wherever they are); its first
#                       word is looked up on PATH, as exec does
#   PROGRAMS_RUNNER_PACKAGE  the Debian package of that command, installed
#                       before the suite runs (qemu-user-static for qemu-*)
#   PROGRAMS_PROBE_CXX  compiler for the probe library alone
# For example, a build with a device SDK's toolchain, under QEMU's user mode
# on that SDK's C library (mk/arm-programs.mk runs our ARM build this way,
# against the device's glibc):
#   make check-programs PROGRAMS_CROSS=<prefix>- \
#       PROGRAMS_RUNNER="qemu-arm-static -L <the SDK's sysroot>"
# and binaries built elsewhere:
#   make check-programs PROGRAMS_CROSS=<prefix>- PROGRAMS_DIR=/path/to/bin \
#       PROGRAMS_RUNNER="qemu-arm-static -L <the SDK's sysroot>"

PROGRAMS := $(BSP_PROGRAMS)
PROGRAMS_CROSS ?=
PROGRAMS_FLAGS ?=
PROGRAMS_TRIPLET := $(patsubst %-,%,$(PROGRAMS_CROSS))
PROGRAMS_BUILD := $(BUILD)/programs$(if $(PROGRAMS_TRIPLET),-$(PROGRAMS_TRIPLET))
PROGRAMS_DIR ?= $(PROGRAMS_BUILD)
PROGRAMS_RUNNER ?=
PROGRAM ?=
# A program's cases are named Programs/<Program>...: kicker's Programs/Kicker,
# Programs/KickerStart and so on.
programs_only = $(if $(PROGRAM),--no-tests=error -R '^Programs/$(shell printf %s '$(PROGRAM)' | sed 's/^./\u&/')')
PROGRAMS_CXX := $(PROGRAMS_CROSS)g++
PROGRAMS_PROBE_CXX ?= $(PROGRAMS_CXX)
PROGRAMS_PROBE := $(PROGRAMS_BUILD)/probe/libprogram-probe.so
PROGRAMS_SUITE_BUILD := $(BUILD)/programs-suite

# The flags of tools/Makefile, which builds the programs here too, with
# warnings as errors: the full list for builds that call the compiler
# themselves (mk/bench.mk).
include $(TOP)/tools/flags.mk
PROGRAMS_CXXFLAGS := $(PROGRAMS_NEEDED_CPPFLAGS) $(PROGRAMS_NEEDED_CXXFLAGS) \
	$(PROGRAMS_DEFAULT_CXXFLAGS) -Werror $(PROGRAMS_FLAGS)
PROGRAMS_LDFLAGS := $(PROGRAMS_DEFAULT_LDFLAGS)
PROGRAMS_PROBE_SRC := $(wildcard $(TOP)/tests/programs/probe/*.cpp)

PROGRAMS_PACKAGES := g++ $(if $(PROGRAMS_TRIPLET),g++-$(PROGRAMS_TRIPLET))
PROGRAMS_RUNNER_PACKAGE ?= $(if $(findstring qemu-,$(PROGRAMS_RUNNER)),qemu-user-static)
PROGRAMS_SUITE_PACKAGES := cmake ninja-build g++ libgtest-dev googletest

.PHONY: programs programs-install check-programs programs-probe programs-suite programs-runner FORCE

# The runner is installed and checked once, before anything of the suite is
# built, rather than found missing by every case: the programs and the probe
# may well have been built before it was installed.
programs-runner:
ifneq ($(strip $(PROGRAMS_RUNNER)),)
	@eval "set -- $(PROGRAMS_RUNNER)" && \
		$(TOP)/scripts/need-command PROGRAMS_RUNNER "$$1" "$(PROGRAMS_RUNNER_PACKAGE)"
endif

# tools/Makefile as a distribution's build calls it, the toolchain's
# sysroot flags inside CXX, into PROGRAMS_BUILD; it rebuilds when the
# command changes.  `make programs-install DESTDIR=...` installs that build.
programs_tools = $(MAKE) --no-print-directory -C $(TOP)/tools BUILDDIR=$(PROGRAMS_BUILD) \
	CXX="$(PROGRAMS_CXX) $(PROGRAMS_FLAGS)" CPPFLAGS= CXXFLAGS="$(PROGRAMS_DEFAULT_CXXFLAGS)" \
	LDFLAGS="$(PROGRAMS_DEFAULT_LDFLAGS)" WERROR=1

programs: | programs-runner
	@$(NEED) $(PROGRAMS_PACKAGES)
	+@$(programs_tools)

programs-install: programs
	+@$(programs_tools) install

# The compilers and flags the build was made with: another toolchain or
# sysroot (given through PROGRAMS_FLAGS) rebuilds the probe.
PROGRAMS_COMMAND := $(PROGRAMS_BUILD)/.probe-command
programs_command = $(PROGRAMS_CXX) $(PROGRAMS_FLAGS) / $(PROGRAMS_PROBE_CXX)
$(PROGRAMS_COMMAND): FORCE
	@mkdir -p $(@D)
	@$(call update_file,$@,'$(programs_command)')

# The probe library runs inside the programs, so it is built for their machine
# and loads on their C library: every symbol it uses must come from what it
# links (-z defs), dlsym from libdl on a glibc older than 2.34.  The programs
# are single-threaded, so its lazily set statics need no thread-safe guard,
# which would bring in libstdc++ built against a newer glibc.
programs-probe: $(PROGRAMS_PROBE)

$(PROGRAMS_PROBE): $(PROGRAMS_PROBE_SRC) $(wildcard $(TOP)/tests/programs/probe/*.h) \
		$(TOP)/mk/programs.mk $(PROGRAMS_COMMAND) | programs-runner
	@mkdir -p $(@D)
	@$(NEED) $(PROGRAMS_PACKAGES)
	$(PROGRAMS_PROBE_CXX) -std=c++20 -O2 -fPIC -shared -Wl,--as-needed,-z,defs -fno-exceptions \
		-fno-threadsafe-statics -Wall -Wextra -Werror $(PROGRAMS_FLAGS) -o $@ $(PROGRAMS_PROBE_SRC) -ldl

# The suite itself runs on this machine whatever the programs are built for.
programs-suite: | programs-runner
	@$(NEED) $(PROGRAMS_SUITE_PACKAGES)
	@cmake -S $(TOP)/tests/programs -B $(PROGRAMS_SUITE_BUILD) -G Ninja \
		-DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(PROGRAMS_SUITE_BUILD) -j$(JOBS)

check_builds_check-programs := programs programs-probe programs-suite
check-programs: $(check_builds_check-programs)
	@echo '--- programs suite: $(PROGRAMS_DIR)$(if $(PROGRAMS_RUNNER), under $(PROGRAMS_RUNNER))'
	@cd $(PROGRAMS_SUITE_BUILD) && BSP_PROGRAMS_DIR="$(PROGRAMS_DIR)" \
		BSP_PROGRAMS_RUNNER='$(PROGRAMS_RUNNER)' BSP_PROGRAMS_PROBE="$(PROGRAMS_PROBE)" \
		ctest --output-on-failure -j$(JOBS) -L own-target:programs $(programs_only) \
		$(call ctest_report,$(notdir $(PROGRAMS_BUILD)))
	@echo "--- programs suite passed"

ALL_TARGETS += programs
CHECK_TARGETS += check-programs
