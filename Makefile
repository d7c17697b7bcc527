# The two commands of the toolkit: `make run` and `make test`.
# Both install what is missing first, so a fresh Debian 12 machine needs nothing else.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
# Most tests spend much of their time waiting on a line or a clock, not
# computing (a test computes about a quarter of the time it takes): four at a
# time per core keep the cores busy, where two left about half their time
# unused (on 2 cores of a busy machine the plain suite took 70 s instead of 91 s).
TEST_JOBS  ?= $(shell echo $$(( 4 * $$(nproc) )))
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The sanitizer build uses clang, whose libFuzzer drives the fuzz targets.
ASAN_CC  ?= clang-14
ASAN_CXX ?= clang++-14
FUZZ_SECONDS ?= 600
FUZZ_RUNS    ?=

.PHONY: all deps build build-suite build-asan build-tsan run run-ostrel test test-plain test-asan tsan fuzz bench clean \
        windows build-win64 build-win32 test-win64 test-win32

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja:
	CC=$(ASAN_CC) CXX=$(ASAN_CXX) cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DTOVEK_SANITIZE=ON

# What the suites run: every program, module and test, but not the benchmarks.
build-suite: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build: build-suite
	cmake --build $(BUILD) -j $(JOBS) --target benches

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The Windows programs, cross-built with mingw-w64 for 64 and 32 bits.
# The data they ship comes from the Linux build's generators.
$(WIN64_BUILD)/build.ninja:
	cmake -S . -B $(WIN64_BUILD) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DTOVEK_HOST_BUILD=$(abspath $(BUILD))

$(WIN32_BUILD)/build.ninja:
	cmake -S . -B $(WIN32_BUILD) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DTOVEK_HOST_BUILD=$(abspath $(BUILD))

build-win64: build-suite $(WIN64_BUILD)/build.ninja
	cmake --build $(WIN64_BUILD) -j $(JOBS)

build-win32: build-suite $(WIN32_BUILD)/build.ninja
	cmake --build $(WIN32_BUILD) -j $(JOBS)

windows:
	@$(MAKE) --no-print-directory build-win64
	@$(MAKE) --no-print-directory build-win32

run: build
	@scripts/run $(BUILD)

# Ostrel, the OPOS test program, on the virtual printer with the device KX510 configured.
run-ostrel: build
	@scripts/run-ostrel $(BUILD)

test-plain: build-suite
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

# The Windows suites under Wine, each run in a new Wine prefix of its build
# (made by the first test program, scripts/wine-run), whose server ends with it.
test-win64: build-win64
	scripts/wine-test $(WIN64_BUILD) 64 $(TEST_JOBS) $(BUILD)

test-win32: build-win32
	scripts/wine-test $(WIN32_BUILD) 32 $(TEST_JOBS) $(BUILD)

# One suite after the other, also under `make -j`: two builds and two test runs
# at once would double the memory needed and slow the timed tests of both.
test:
	@$(MAKE) --no-print-directory test-plain
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-win64
	@$(MAKE) --no-print-directory test-win32

# Every fuzz target for FUZZ_SECONDS each (or FUZZ_RUNS inputs each), one per
# core, in an optimised sanitizer build of its own (the suite's is unoptimised).
$(FUZZ_BUILD)/build.ninja:
	CC=$(ASAN_CC) CXX=$(ASAN_CXX) cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DTOVEK_SANITIZE=ON -DTOVEK_SANITIZE_OPTIMIZED=ON

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/fuzz --all $(FUZZ_BUILD) --seconds $(FUZZ_SECONDS) $(if $(FUZZ_RUNS),--runs $(FUZZ_RUNS)) --jobs $(JOBS)

# The suite under ThreadSanitizer, in a clang build of its own; not part of
# `make test`. Qt is not instrumented, so what its own locks and queued
# connections order looks like a race to the sanitizer: scripts/tsan.supp
# names those frames, and only those. Any other report fails its test.
$(TSAN_BUILD)/build.ninja:
	CC=$(ASAN_CC) CXX=$(ASAN_CXX) cmake -S . -B $(TSAN_BUILD) $(CMAKE_FLAGS) -DTOVEK_TSAN=ON

build-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)

tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(TEST_JOBS) --timeout 900

# The benchmark table (bench/): measured figures against their physical limits.
bench: build
	scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(WIN64_BUILD) $(WIN32_BUILD)
