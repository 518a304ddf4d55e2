# Conventional entry points over the CMake build.
#   make test     configure, build and run every test suite through CTest
#   make demo     run the example acquisition set-up against the simulated board
#   make scope    run the Tk scope against the simulated board (SCOPE_ARGS: its options)
#   make install  install the Tcl packages where tclsh finds them
#   make bench    run the benchmarks        make fuzz   run the fuzz target for a bounded time
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
TCLSH   ?= tclsh
WISH    ?= wish
SCOPE_ARGS ?= -start 1

.PHONY: all deps configure build test demo scope install bench fuzz clean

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
	      -DACQBRIDGE_FUZZ=ON -DACQBRIDGE_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz --target fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz
