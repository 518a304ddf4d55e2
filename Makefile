# Conventional entry points over the CMake build.
#   make test     configure, build and run every test suite through CTest
#   make demo     run a short acquisition on the simulated boards
#   make scope    run the Tk scope against the simulated board (SCOPE_ARGS: its options)
#   make install  install the Tcl packages where tclsh finds them
#   make bench    run the benchmarks
#   make fuzz     run every fuzz target for FUZZ_SECONDS each (default 60)
#   make sanitize build into $(BUILD)-sanitize under Address/UB sanitizers and run every suite
#   make tsan     run the thread and interrupt tests under ThreadSanitizer (own build folder)
#   make soak     long run of interrupts and arm/disarm cycles against the simulated board
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
TCLSH   ?= tclsh
WISH    ?= wish
SCOPE_ARGS ?= -start 1

.PHONY: all deps configure build test demo scope install bench fuzz sanitize tsan soak clean

all: build

deps:
	@sh tools/ensure-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	ACQBRIDGE_PKG_DIR=$(abspath $(BUILD))/lib $(TCLSH) examples/demo.tcl

scope: build
	ACQBRIDGE_PKG_DIR=$(abspath $(BUILD))/lib $(WISH) examples/scope.tcl $(SCOPE_ARGS)

install: build
	cmake --install $(BUILD)

bench: build
	cmake --build $(BUILD) --target bench -j $(JOBS)

fuzz:
	@sh tools/ensure-deps.sh --fuzz
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	      -DACQBRIDGE_FUZZ=ON -DACQBRIDGE_FUZZ_SECONDS=$(FUZZ_SECONDS) -DACQBRIDGE_BUILD_TESTS=OFF \
	      $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz --target fuzz -j $(JOBS)

sanitize:
	@sh tools/ensure-deps.sh --sanitize
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
	      -DACQBRIDGE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

# The thread tests, and the interrupt suite in a tclsh that preloads the
# sanitizer's runtime (tclsh itself is not instrumented).
TSAN_FLAGS = -fsanitize=thread
TSAN_RUN = TSAN_OPTIONS="halt_on_error=1 suppressions=$(abspath tests/tsan.supp)"
TSAN_TESTS = ThreadTest.*:InterruptStartTest.*:VelksimModel.IRQ*:VelksimReadout.Board*:-*FromAnotherThread*
tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_C_FLAGS=$(TSAN_FLAGS) -DCMAKE_CXX_FLAGS=$(TSAN_FLAGS) \
	      -DCMAKE_EXE_LINKER_FLAGS=$(TSAN_FLAGS) -DCMAKE_SHARED_LINKER_FLAGS=$(TSAN_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-tsan -j $(JOBS)
	$(TSAN_RUN) $(BUILD)-tsan/bin/unit_tests --gtest_filter='$(TSAN_TESTS)'
	cd $(BUILD)-tsan/tests && $(TSAN_RUN) ACQBRIDGE_PKG_DIR=$(abspath $(BUILD)-tsan)/lib \
	  LD_PRELOAD=$$($(CXX) -print-file-name=libtsan.so) $(TCLSH) $(abspath tests/interrupts.test)

soak: build
	cmake --build $(BUILD) --target soak

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(BUILD)-sanitize $(BUILD)-tsan
