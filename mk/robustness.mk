# Robustness: fuzzing, races under ThreadSanitizer, swept fault injection,
# the soak on the emulated board and the programs under hostile input.
#
#   make robustness-fuzz      libFuzzer targets (clang), bounded run
#   make robustness-faults    fault sweeps of every probe and handler, ASan + UBSan
#   make robustness-races     every host suite and the race suites under TSan
#   make robustness-hostile   the programs fed hostile files, limits and signals
#   make robustness-soak      bind cycles, readers and unloads on the board
#   make robustness-long      all of these, run ten times longer
#
# Each prints its figures as one summary line.

ROBUSTNESS := $(TOP)/tests/robustness
ROBUSTNESS_FUZZ_BUILD := $(BUILD)/fuzz
ROBUSTNESS_TSAN_BUILD := $(BUILD)/host-tsan
ROBUSTNESS_FIGURES := $(BUILD)/robustness-figures
# Seconds per fuzz target in the bounded run (the targets run JOBS at a
# time, so a small machine gives each less), and the scale of the rounds
# of the race suites and of the soak.
ROBUSTNESS_FUZZ_SECONDS ?= $(if $(filter 1 2 3 4 5,$(JOBS)),20,40)
ROBUSTNESS_SCALE ?= 1
ROBUSTNESS_PACKAGES := cmake ninja-build clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest
ROBUSTNESS_SANITIZE_ENV := $(HOST_SANITIZE_ENV) TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

CHECK_TARGETS += robustness-fuzz robustness-faults robustness-races robustness-hostile robustness-soak

.PHONY: robustness-fuzz robustness-faults robustness-races robustness-hostile robustness-soak \
	robustness-long robustness-tsan

# One summary line from the figures the suites of one kind wrote.
robustness_sum = $(ROBUSTNESS)/sum-figures $(1) $(ROBUSTNESS_FIGURES).$(1)

robustness-fuzz:
	@$(NEED) $(ROBUSTNESS_PACKAGES)
	@cmake -S $(TOP) -B $(ROBUSTNESS_FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBSP_SANITIZE=ON -DBSP_FUZZ=ON \
		-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
	@cmake --build $(ROBUSTNESS_FUZZ_BUILD) -j$(JOBS) --target robustness_fuzzers
	@$(ROBUSTNESS_SANITIZE_ENV) $(ROBUSTNESS)/run-fuzzers $(ROBUSTNESS_FUZZ_BUILD) \
		$(ROBUSTNESS_FUZZ_SECONDS) $(JOBS)

# The sweeps run in the sanitised host build, where a stray write or a
# leak in a failure path is caught as well.
check_builds_robustness-faults := host-asan
robustness-faults: $(check_builds_robustness-faults)
	@rm -f $(ROBUSTNESS_FIGURES).faults
	@cd $(HOST_ASAN_BUILD) && $(ROBUSTNESS_SANITIZE_ENV) ROBUSTNESS_FIGURES=$(ROBUSTNESS_FIGURES).faults \
		ROBUSTNESS_SCALE=$(ROBUSTNESS_SCALE) ctest --output-on-failure -j$(JOBS) -L robustness-faults \
		$(call ctest_report,faults)
	@$(call robustness_sum,faults)

robustness-tsan:
	@$(NEED) $(HOST_PACKAGES)
	@cmake -S $(TOP) -B $(ROBUSTNESS_TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build $(ROBUSTNESS_TSAN_BUILD) -j$(JOBS)

# Every host suite under ThreadSanitizer, then the race suites.
robustness-races: robustness-tsan
	@rm -f $(ROBUSTNESS_FIGURES).races
	@echo "--- host suites under ThreadSanitizer"
	@cd $(ROBUSTNESS_TSAN_BUILD) && $(ROBUSTNESS_SANITIZE_ENV) ctest $(CTEST_FLAGS) \
		$(call ctest_report,host-tsan)
	@echo "--- race suites under ThreadSanitizer"
	@cd $(ROBUSTNESS_TSAN_BUILD) && $(ROBUSTNESS_SANITIZE_ENV) ROBUSTNESS_FIGURES=$(ROBUSTNESS_FIGURES).races \
		ROBUSTNESS_SCALE=$(ROBUSTNESS_SCALE) ctest --output-on-failure -j$(JOBS) -L robustness-races \
		$(call ctest_report,races)
	@$(call robustness_sum,races)

# The programs under hostile input, in the program suite's sandboxes; the
# library that fills their descriptor table is built like the programs.
ROBUSTNESS_FILLER := $(BUILD)/hostile/libfill-descriptors.so

$(ROBUSTNESS_FILLER): $(TOP)/tests/hostile/fill_descriptors.cpp
	@mkdir -p $(@D)
	@$(NEED) $(PROGRAMS_PACKAGES)
	$(PROGRAMS_CXX) -std=c++20 -O2 -fPIC -shared -Wall -Wextra -Werror -o $@ $<

check_builds_robustness-hostile := programs programs-probe host
robustness-hostile: $(check_builds_robustness-hostile) $(ROBUSTNESS_FILLER)
	@cd $(HOST_BUILD) && BSP_PROGRAMS_DIR="$(PROGRAMS_DIR)" BSP_PROGRAMS_PROBE="$(PROGRAMS_PROBE)" \
		HOSTILE_FILLER=$(ROBUSTNESS_FILLER) ctest --output-on-failure -j$(JOBS) -L robustness-hostile \
		$(call ctest_report,hostile)
	@echo "hostile: $$(cd $(HOST_BUILD) && ctest -N -L robustness-hostile | grep -c 'Test *#') cases of" \
		"lifeguard, kicker and ifnudge under hostile input, each ended as its input calls for"

# The soak on the emulated board of each kernel of ROBUSTNESS_SOAK_KERNELS,
# the kernels side by side, one board per module, the jobs shared out
# between the kernels (each board is one emulated CPU).  Its boards are
# the check's shared builds: it boots them beside the other checks that do.
ROBUSTNESS_SOAK_KERNELS ?= $(BOARD_CHECK_KERNELS)
robustness_soak_jobs = $(shell echo $$(( ($(JOBS) + $(words $(ROBUSTNESS_SOAK_KERNELS)) - 1) / $(words $(ROBUSTNESS_SOAK_KERNELS)) )))
check_builds_robustness-soak := $(addprefix board-,$(ROBUSTNESS_SOAK_KERNELS))
robustness-soak: $(check_builds_robustness-soak)
	@$(call board_each,$(TOP)/board/soak/run-soak $(ROBUSTNESS_SCALE) $(robustness_soak_jobs) \
		$(BOARD_BUILD)/linux-$$k/soak $(BOARD_RUN) $$images,$(ROBUSTNESS_SOAK_KERNELS))

robustness-long:
	@$(MAKE) --no-print-directory ROBUSTNESS_FUZZ_SECONDS=600 ROBUSTNESS_SCALE=10 \
		robustness-fuzz robustness-faults robustness-races robustness-hostile robustness-soak
