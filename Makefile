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

deps:
	@tools/install-deps $(DEPS_GROUPS)

# --- Build --------------------------------------------------------------------------------
# Configured every time (a fraction of a second once it was): CMake looks again for each
# part it did not find before, so what tools/install-deps installed since (the test group
# that `make test` adds after `make run`, say) is built in. BUILD_TARGETS, set per target
# like DEPS_GROUPS: `make run` builds only the programs and their modules, `make test`
# everything.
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
# The Debian packages, built from debian/ by dpkg-buildpackage as Debian builds them
# (unsigned, binary only), into $(DEB_DIR) with their .buildinfo and .changes rather than
# the parent folder. `make deb` first installs the build dependencies (tools/install-deps
# build package).
DEB_DIR ?= $(BUILD)/deb
deb_name = lightning_$(shell dpkg-parsechangelog -SVersion)_$(shell dpkg-architecture -qDEB_HOST_ARCH)
deb: DEPS_GROUPS = build package
deb: deps
	@mkdir -p $(DEB_DIR)
	LIGHTNING_DEB_DIR=$(abspath $(DEB_DIR)) \
	  DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage -us -uc -b \
	  --buildinfo-file=$(abspath $(DEB_DIR))/$(deb_name).buildinfo --buildinfo-option=-u$(abspath $(DEB_DIR)) \
	  --changes-file=$(abspath $(DEB_DIR))/$(deb_name).changes --changes-option=-u$(abspath $(DEB_DIR))
	@echo "The packages, in $(DEB_DIR)/:"; \
	  sed -n '/^Files:/,$$s/^ .* \([^ ]*\.deb\)$$/  \1/p' $(DEB_DIR)/$(deb_name).changes

# --- Web page -----------------------------------------------------------------------------
# The demo in a web page, build-web/lightning.html (emscripten; tools/install-deps test).
web:
	@command -v emcmake >/dev/null || \
	  { echo "make web needs emscripten (emcmake): tools/install-deps test"; exit 1; }
	@[ -f build-web/CMakeCache.txt ] || emcmake cmake -S . -B build-web $(GENERATOR) $(CMAKE_ARGS)
	cmake --build build-web -j $(JOBS)

# --- DOS ----------------------------------------------------------------------------------
# The DOS programs $(BUILD)/dos/LIGHTNIN.EXE, VBEINFO.EXE and VBETEST.EXE, built with clang,
# GNU ld and nasm behind the project's own extender (extender/): the DOS build nested in
# $(BUILD), the same that `make test` builds and tests (cmake/NestedBuilds.cmake).
dos: BUILD_TARGETS = dos_programs
dos: build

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
	rm -rf build build-asan build-web $(FUZZ_BUILD)
	@if command -v dh >/dev/null; then debian/rules clean; fi
