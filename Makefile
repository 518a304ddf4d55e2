# Conventional entry points over the CMake build.
#   make test     configure, build and run every test suite through CTest
#   make demo     run a short acquisition on the simulated boards
#   make scope    run the Tk scope against the simulated board (SCOPE_ARGS: its options)
#   make install  install the Tcl packages and manual pages (PREFIX=... to choose where)
#   make man      regenerate the manual pages doc/*.n from the Markdown manual
#   make bench    run the benchmarks
#   make fuzz     run every fuzz target for FUZZ_SECONDS each (default 60)
#   make sanitize build into $(BUILD)-sanitize under Address/UB sanitizers and run every suite
#   make tsan     run the thread and interrupt tests under ThreadSanitizer (own build folder)
#   make soak     long run of interrupts and arm/disarm cycles against the simulated board
#   make test-platforms  build and test Windows x64 (Wine), the earlier revision
#                 (32-bit Windows build, and its tests in a 64-bit build) and Tcl 9
#
# Output stays quiet: configuring writes its report to <tree>/configure.log
# and shows only warnings and errors; building shows only compiler warnings
# and errors (make VERBOSE=1 shows the commands). A build tree is configured
# once and again only when its flags change; CMake itself re-runs the
# configuration when a CMakeLists.txt changes. Targets that run something
# depend on `build`, which is a no-op when nothing changed.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
PREFIX  ?=
TCLSH   ?= tclsh
WISH    ?= wish
SCOPE_ARGS ?= -start 1

MAKEFLAGS += --no-print-directory
QUIET_FLAGS := -DCMAKE_RULE_MESSAGES=OFF -DCMAKE_TARGET_MESSAGES=OFF

# Build trees: each has its flags and the option of tools/ensure-deps.sh
# that checks what it needs.
FUZZ_BUILD := $(BUILD)-fuzz
TSAN_BUILD := $(BUILD)-tsan
TSAN_FLAGS = -fsanitize=thread
$(BUILD)/.cmake-flags $(BUILD)/.configured: TREE_FLAGS = $(CMAKE_FLAGS)
$(FUZZ_BUILD)/.cmake-flags $(FUZZ_BUILD)/.configured: TREE_FLAGS = \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DACQBRIDGE_FUZZ=ON \
  -DACQBRIDGE_FUZZ_SECONDS=$(FUZZ_SECONDS) -DACQBRIDGE_BUILD_TESTS=OFF $(CMAKE_FLAGS)
$(FUZZ_BUILD)/.configured: DEPS_OPTION = --fuzz
SANITIZE_BUILD := $(BUILD)-sanitize
$(SANITIZE_BUILD)/.cmake-flags $(SANITIZE_BUILD)/.configured: TREE_FLAGS = \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DACQBRIDGE_SANITIZE=ON $(CMAKE_FLAGS)
$(SANITIZE_BUILD)/.configured: DEPS_OPTION = --sanitize
$(TSAN_BUILD)/.cmake-flags $(TSAN_BUILD)/.configured: TREE_FLAGS = \
  -DCMAKE_C_FLAGS=$(TSAN_FLAGS) -DCMAKE_CXX_FLAGS=$(TSAN_FLAGS) \
  -DCMAKE_EXE_LINKER_FLAGS=$(TSAN_FLAGS) -DCMAKE_SHARED_LINKER_FLAGS=$(TSAN_FLAGS) $(CMAKE_FLAGS)

.PHONY: all deps configure build test test-platforms demo scope install man bench fuzz sanitize tsan soak clean FORCE

all: build

deps:
	@sh tools/ensure-deps.sh

configure: $(BUILD)/.configured

# The flags of a tree's last configuration; rewritten (and so newer than the
# stamp) only when they differ.
%/.cmake-flags: FORCE
	@mkdir -p $*
	@echo '$(TREE_FLAGS)' | cmp -s - $@ || echo '$(TREE_FLAGS)' > $@

# Stamp of a tree's last configuration (CMake's own files are left untouched,
# so that its build does not see a changed cache and configure again).
%/.configured: %/.cmake-flags
	@sh tools/ensure-deps.sh $(DEPS_OPTION)
	@cmake -S . -B $* $(QUIET_FLAGS) $(TREE_FLAGS) > $*/configure.log \
	  || { cat $*/configure.log; exit 1; }
	@touch $@

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds land in $(BUILD)-platforms/<target>; Tcl builds and the Wine prefix
# are cached under /var/cache/acqbridge (ACQBRIDGE_CACHE) and reused.
test-platforms: deps
	PLATFORM_BUILD=$(abspath $(BUILD))-platforms sh tools/platforms/run.sh $(PLATFORMS)

demo: build
	@ACQBRIDGE_PKG_DIR=$(abspath $(BUILD))/lib $(TCLSH) examples/demo.tcl

scope: build
	@ACQBRIDGE_PKG_DIR=$(abspath $(BUILD))/lib $(WISH) examples/scope.tcl $(SCOPE_ARGS)

install: build
	@cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

man:
	@$(TCLSH) tools/mdtoman.tcl

bench: build
	@cmake --build $(BUILD) --target bench -j $(JOBS)

fuzz: $(FUZZ_BUILD)/.configured
	@cmake --build $(FUZZ_BUILD) --target fuzz -j $(JOBS)

sanitize: $(SANITIZE_BUILD)/.configured
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The thread tests, and the interrupt suite in a tclsh that preloads the
# sanitizer's runtime (tclsh itself is not instrumented).
TSAN_RUN = TSAN_OPTIONS="halt_on_error=1 suppressions=$(abspath tests/tsan.supp)"
TSAN_TESTS = ThreadTest.*:InterruptStartTest.*:VelksimModel.IRQ*:VelksimReadout.Board*
tsan: $(TSAN_BUILD)/.configured
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@$(TSAN_RUN) $(TSAN_BUILD)/bin/unit_tests --gtest_filter='$(TSAN_TESTS)'
	@cd $(TSAN_BUILD)/tests && $(TSAN_RUN) ACQBRIDGE_PKG_DIR=$(abspath $(TSAN_BUILD))/lib \
	  LD_PRELOAD=$$($(CXX) -print-file-name=libtsan.so) $(TCLSH) $(abspath tests/interrupts.test)

soak: build
	@cmake --build $(BUILD) --target soak

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(BUILD)-platforms
