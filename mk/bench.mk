# Benchmarks: `make bench` measures, in one run, what the drivers' files and
# the programs cost next to the kernel's own ways and the least that would
# do, and prints one table of ratios (also in $(BUILD)/bench/results.txt).
# It is not a check: nothing here asserts a speed.  The board's figures
# are guest instructions, on a board whose kernel has no checkers
# (board-bench-KERNEL, mk/board.mk), and do not vary with the machine; the
# host's and the programs' do.  The parts are described in bench/run.

BENCH_BUILD := $(BUILD)/bench
BENCH_IO := $(BENCH_BUILD)/bin/bench-io
BENCH_IO_SRC := $(wildcard $(TOP)/bench/board/bench-io/*.cpp)
BENCH_SLEEPER_NATIVE := $(BENCH_BUILD)/native/sleeper
BENCH_SLEEPER_ARM := $(BENCH_BUILD)/arm/sleeper
BENCH_HOST_BUILD := $(BENCH_BUILD)/host
BENCH_PACKAGES := g++ g++-$(BSP_TRIPLET) binutils-$(BSP_TRIPLET) \
	cmake ninja-build strace util-linux cpio gzip

.PHONY: bench bench-tools bench-host bench-board

# The programs and the board come from their own fragments; the host
# suites are timed as `make check-host` runs them.
bench: host host-asan programs arm-programs bench-board bench-tools
	@BENCH_BUILD=$(BENCH_BUILD) HOST_BUILD=$(HOST_BUILD) HOST_ASAN_BUILD=$(HOST_ASAN_BUILD) \
		HOST_SANITIZE_ENV="$(HOST_SANITIZE_ENV)" JOBS=$(JOBS) NATIVE_PROGRAMS=$(PROGRAMS_BUILD) ARM_PROGRAMS=$(OUT) \
		NATIVE_SLEEPER=$(BENCH_SLEEPER_NATIVE) ARM_SLEEPER=$(BENCH_SLEEPER_ARM) \
		NAVTAP_CYCLE=$(BENCH_HOST_BUILD)/navtap_cycle BENCH_IO=$(BENCH_IO) \
		BOARD_IMAGES="$(BOARD_IMAGES_bench-$(KERNEL))" \
		BOARD_KERNEL_DIR="$$(cat $(BOARD_BUILD)/linux-bench-$(KERNEL)/kernel.dir)" $(TOP)/bench/run

# KERNEL and the bench's boards are set in mk/board.mk, read after this file.
bench-board:
	+@$(MAKE) --no-print-directory board-bench-$(KERNEL)

bench-tools: $(BENCH_IO) $(BENCH_SLEEPER_NATIVE) $(BENCH_SLEEPER_ARM) bench-host

# Runs inside the board, which has no C library of its own: static.
$(BENCH_IO): $(BENCH_IO_SRC) $(wildcard $(TOP)/bench/board/bench-io/*.hpp) $(TOP)/mk/bench.mk
	@mkdir -p $(@D)
	@$(NEED) $(BENCH_PACKAGES)
	$(BSP_CROSS)g++ -std=c++20 -static -Os -s -Wall -Wextra -Werror \
		-I$(TOP)/board/tools/board-io -o $@ $(BENCH_IO_SRC)

# Built exactly as the programs are (mk/programs.mk, mk/arm-programs.mk).
$(BENCH_SLEEPER_NATIVE): $(TOP)/bench/programs/sleeper.cpp $(TOP)/mk/bench.mk $(TOP)/mk/programs.mk
	@mkdir -p $(@D)
	@$(NEED) $(BENCH_PACKAGES)
	g++ $(PROGRAMS_CXXFLAGS) $(PROGRAMS_LDFLAGS) -o $@ $<

$(BENCH_SLEEPER_ARM): $(TOP)/bench/programs/sleeper.cpp $(TOP)/mk/bench.mk $(TOP)/mk/programs.mk \
		$(TOP)/mk/arm-programs.mk $(ARM_PROGRAMS_SYSROOT_FILE)
	@mkdir -p $(@D)
	@$(NEED) $(BENCH_PACKAGES)
	$(ARM_PROGRAMS_CROSS)g++ $(PROGRAMS_CXXFLAGS) $(ARM_PROGRAMS_FLAGS) $(PROGRAMS_LDFLAGS) -o $@ $<

bench-host:
	@$(NEED) $(BENCH_PACKAGES)
	@cmake -S $(TOP)/bench/host -B $(BENCH_HOST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_HOST_BUILD) -j$(JOBS)
