# Conventional entry points over the CMake build, each a short alias of a
# CMake preset (CMakePresets.json: one per build tree).
#   make test     configure, build and run every test suite through CTest
#   make demo     run a short acquisition on the simulated boards
#   make scope    run the Tk scope against the simulated board (SCOPE_ARGS: its options,
#                 a Tcl list)
#   make install  install the Tcl packages and manual pages (PREFIX=... to choose where)
#   make man      regenerate the manual pages doc/*.n from the Markdown manual
#   make bench    run the benchmarks
#   make fuzz     run every fuzz target for FUZZ_SECONDS each (default 60)
#   make sanitize build into $(BUILD)-sanitize under Address/UB sanitizers and run every suite
#   make tsan     build into $(BUILD)-tsan under ThreadSanitizer and run the suites labelled threads
#   make soak     long run of interrupts and arm/disarm cycles against the simulated board
#   make test-platforms  build and test Windows x64 (Wine), the earlier revision
#                 (32-bit Windows build, and its tests in a 64-bit build) and Tcl 9
#
# Output stays quiet: configuring writes its report to <tree>/configure.log
# and shows only warnings and errors; building shows only compiler warnings
# and errors (make VERBOSE=1 shows the commands). A build tree is configured
# once and again only when CMAKE_FLAGS change (tools/configure-tree.sh);
# CMake itself re-runs the configuration when a CMakeLists.txt changes.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
PREFIX  ?=
TCLSH   ?= tclsh
WISH    ?= wish
SCOPE_ARGS ?= -start 1

MAKEFLAGS += --no-print-directory
FUZZ_BUILD := $(BUILD)-fuzz
SANITIZE_BUILD := $(BUILD)-sanitize
TSAN_BUILD := $(BUILD)-tsan

# $(call tree,<preset>,<folder>[,<cmake options>]): configures the folder from
# the preset when needed, then builds it.
tree = @sh tools/configure-tree.sh $(1) $(2) $(3) $(CMAKE_FLAGS) && cmake --build $(2) -j $(JOBS)

.PHONY: all deps configure build test test-platforms demo scope install man bench fuzz sanitize tsan soak clean

all: build

deps:
	@sh tools/ensure-deps.sh

configure:
	@sh tools/configure-tree.sh default $(BUILD) $(CMAKE_FLAGS)

build:
	$(call tree,default,$(BUILD))

test: build
	@ctest --preset default --test-dir $(BUILD) -j $(JOBS)

# Builds land in $(BUILD)-platforms/<target>; Tcl builds and the Wine prefix
# are cached under /var/cache/acqbridge (ACQBRIDGE_CACHE) and reused. The Tcl 9
# build's install test installs it beside $(BUILD), when that is built.
test-platforms: deps
	PLATFORM_BUILD=$(abspath $(BUILD))-platforms ACQBRIDGE_PEER_BUILD=$(abspath $(BUILD)) \
	  sh tools/platforms/run.sh $(PLATFORMS)

demo: build
	@ACQBRIDGE_PKG_DIR=$(abspath $(BUILD))/lib $(TCLSH) examples/demo.tcl

# SCOPE_ARGS reaches the scope whole, through the environment: it is a Tcl
# list of options, whose braces ({0 8 16 24}) the shell would split.
scope: export SCOPE_ARGS := $(SCOPE_ARGS)
scope: build
	@ACQBRIDGE_PKG_DIR=$(abspath $(BUILD))/lib $(WISH) apps/scope/scope.tcl

install: build
	@cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

man:
	@$(TCLSH) tools/mdtoman.tcl

bench: build
	@cmake --build $(BUILD) --target bench -j $(JOBS)

fuzz:
	$(call tree,fuzz,$(FUZZ_BUILD),-DACQBRIDGE_FUZZ_SECONDS=$(FUZZ_SECONDS)) --target fuzz

sanitize:
	$(call tree,sanitize,$(SANITIZE_BUILD))
	@ctest --preset sanitize --test-dir $(SANITIZE_BUILD) -j $(JOBS)

tsan:
	$(call tree,tsan,$(TSAN_BUILD))
	@ctest --preset tsan --test-dir $(TSAN_BUILD) -j $(JOBS)

soak: build
	@cmake --build $(BUILD) --target soak

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(BUILD)-platforms
