# Thin wrapper over CMake: `make run` builds and runs the demo, `make test` builds and runs
# the test suite. BUILD picks the build directory, CMAKE_ARGS adds configure options.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: deps build run test asan web dos deb fuzz fuzz-build format clean

# --- Debian packages ----------------------------------------------------------------------
# Every build first has tools/install-deps install the package groups its target needs:
# DEPS_GROUPS, set per target here and inherited by `build` and `deps`.
# LIGHTNING_NO_INSTALL=1 skips it.
DEPS_GROUPS = build
test: DEPS_GROUPS = build test
fuzz-build: DEPS_GROUPS = build test
dos: DEPS_GROUPS = build test

# The test group's npm package goes into the build's own npm/ folder, where CMake finds it.
deps:
	@LIGHTNING_NPM_DIR=$(BUILD)/npm tools/install-deps $(DEPS_GROUPS)

# --- Build --------------------------------------------------------------------------------
# Configured every time (a fraction of a second once it was): CMake looks again for each
# part it did not find before, so what tools/install-deps installed since (the test group
# that `make test` adds after `make run`, say) is built in. BUILD_TARGETS, set per target
# like DEPS_GROUPS: `make run` and `make deb` build only the programs and the window's
# module, `make test` everything.
BUILD_TARGETS = programs
test: BUILD_TARGETS = all

build: deps
	@if [ -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) $(CMAKE_ARGS); \
	else \
	  cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_ARGS); \
	fi
	cmake --build $(BUILD) -j $(JOBS) --target $(BUILD_TARGETS)

run: build
	@if [ -x $(BUILD)/apps/lightning ]; then \
	  cd $(BUILD) && ./apps/lightning; \
	else \
	  echo "Built. The demo's run is not there yet: nothing to start."; \
	fi

# --- Tests --------------------------------------------------------------------------------
# A build without GoogleTest has no tests, and says so when it configures: that fails.
test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

asan:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DLIGHTNING_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)"

# --- Package ------------------------------------------------------------------------------
# The Debian package of the programs, their module and documentation, its dependencies
# read from the libraries they link: $(BUILD)/lightning_VERSION_ARCH.deb, and their debug
# symbols in $(BUILD)/lightning-dbgsym_VERSION_ARCH.ddeb (packaging/).
deb: build
	cd $(BUILD) && cpack -G DEB

# --- Web page -----------------------------------------------------------------------------
# The demo in a web page, build-web/lightning.html (emscripten; tools/install-deps test).
web:
	@command -v emcmake >/dev/null || \
	  { echo "make web needs emscripten (emcmake): tools/install-deps test"; exit 1; }
	@[ -f build-web/CMakeCache.txt ] || emcmake cmake -S . -B build-web $(GENERATOR) $(CMAKE_ARGS)
	cmake --build build-web -j $(JOBS)

# --- DOS ----------------------------------------------------------------------------------
# The DOS programs build-dos/LIGHTNIN.EXE, VBEINFO.EXE and VBETEST.EXE, built with clang,
# GNU ld and nasm behind the project's own extender (extender/).
DOS_BUILD ?= build-dos

dos: deps
	@[ -f $(DOS_BUILD)/CMakeCache.txt ] || cmake -S . -B $(DOS_BUILD) $(GENERATOR) \
	  -DCMAKE_TOOLCHAIN_FILE=extender/toolchain.cmake $(CMAKE_ARGS)
	cmake --build $(DOS_BUILD) -j $(JOBS)

# --- Fuzzing ------------------------------------------------------------------------------
# The libFuzzer targets (fuzz/): built by clang in their own directory, run for FUZZ_TIME
# seconds each on FUZZ_JOBS workers. `make fuzz FUZZ_TIME=3600` runs them an hour each.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 600
FUZZ_JOBS ?= $(JOBS)

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIGHTNING_FUZZ=ON \
	  -DLIGHTNING_TESTS=OFF -DLIGHTNING_BENCHMARKS=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

# --- Housekeeping -------------------------------------------------------------------------
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-web $(DOS_BUILD) $(FUZZ_BUILD)
