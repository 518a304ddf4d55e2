# Conventional entry points over the CMake build.
#   make test     configure, build and run every test suite through CTest
#   make demo     run the example acquisition set-up against the simulated board
#   make install  install the Tcl packages and manual pages (PREFIX=... to choose where)
#   make man      regenerate the manual pages doc/*.n from the Markdown manual
#   make bench    run the benchmarks        make fuzz   run the fuzz target for a bounded time
#
# Output stays quiet: configuring writes its report to $(BUILD)/configure.log
# and shows only warnings and errors; building shows only compiler warnings
# and errors (make VERBOSE=1 shows the commands). The build tree is configured
# once and again only when CMAKE_FLAGS change; CMake itself re-runs the
# configuration when a CMakeLists.txt changes. Targets that run something
# depend on `build`, which is a no-op when nothing changed.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX  ?=
TCLSH   ?= tclsh

MAKEFLAGS += --no-print-directory
QUIET_FLAGS := -DCMAKE_RULE_MESSAGES=OFF -DCMAKE_TARGET_MESSAGES=OFF
FLAGS_FILE := $(BUILD)/.cmake-flags
CONFIGURED := $(BUILD)/.configured

.PHONY: all deps configure build test demo install man bench fuzz clean FORCE

all: build

deps:
	@sh tools/ensure-deps.sh

configure: $(CONFIGURED)

# The flags of the last configuration; rewritten (and so newer than the
# cache) only when they differ.
$(FLAGS_FILE): FORCE
	@mkdir -p $(BUILD)
	@echo '$(CMAKE_FLAGS)' | cmp -s - $@ || echo '$(CMAKE_FLAGS)' > $@

# Stamp of the last configuration (CMake's own files are left untouched, so
# that its build does not see a changed cache and configure again).
$(CONFIGURED): $(FLAGS_FILE)
	@sh tools/ensure-deps.sh
	@cmake -S . -B $(BUILD) $(QUIET_FLAGS) $(CMAKE_FLAGS) > $(BUILD)/configure.log \
	  || { cat $(BUILD)/configure.log; exit 1; }
	@touch $@

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@ACQBRIDGE_PKG_DIR=$(abspath $(BUILD))/lib $(TCLSH) examples/demo.tcl

install: build
	@cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

man:
	@$(TCLSH) tools/mdtoman.tcl

bench: build
	@cmake --build $(BUILD) --target bench -j $(JOBS)

fuzz:
	@sh tools/ensure-deps.sh --fuzz
	@cmake -S . -B $(BUILD)-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	      -DACQBRIDGE_FUZZ=ON -DACQBRIDGE_BUILD_TESTS=OFF $(QUIET_FLAGS) $(CMAKE_FLAGS) \
	      > $(BUILD)-fuzz.configure.log || { cat $(BUILD)-fuzz.configure.log; exit 1; }
	@cmake --build $(BUILD)-fuzz --target fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(BUILD)-fuzz.configure.log
