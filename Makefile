# Conventional entry points over the CMake build.
#   make test     configure, build and run every test suite through CTest
#   make demo     run the example acquisition set-up against the simulated board
#   make install  install the Tcl packages where tclsh finds them
#   make bench    run the benchmarks
#   make fuzz     run every fuzz target for FUZZ_SECONDS each (default 60)
#   make sanitize build into $(BUILD)-sanitize under Address/UB sanitizers and run every suite
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
TCLSH   ?= tclsh

.PHONY: all deps configure build test demo install bench fuzz sanitize clean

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

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(BUILD)-sanitize
