# Thin wrapper over CMake: `make` builds the programs, `make run` builds and runs the demo,
# `make test` builds and runs the test suite; `make help` lists every target. BUILD picks
# the build directory, CMAKE_ARGS adds configure options.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# Where `make install` puts the installed tree: under $(DESTDIR)$(PREFIX).
PREFIX ?= /usr/local
DESTDIR ?=

.DEFAULT_GOAL := programs
.PHONY: help programs deps build run test asan install web dos deb fuzz fuzz-build format clean

# `make help`: every target's line, from the "## " comment beside it.
help: ## list the targets
	@echo "make [TARGET] [BUILD=dir] [CMAKE_ARGS=...] [JOBS=n]; the targets:"
	@sed -n 's/^\([a-z-]*\):.*## /\1\t/p' $(MAKEFILE_LIST) | \
	  awk -F'\t' '{ printf "  %-10s %s\n", $$1, $$2 }'

# --- Debian packages ----------------------------------------------------------------------
# Every build first has tools/install-deps install the package groups its target needs:
# DEPS_GROUPS, set per target here and inherited by `build` and `deps`.
# LIGHTNING_NO_INSTALL=1 skips it.
DEPS_GROUPS = build
test: DEPS_GROUPS = build test
fuzz-build: DEPS_GROUPS = build test
install: DEPS_GROUPS = build package

deps: ## install the Debian packages the build needs and lacks, and the tests' npm package (tools/install-deps)
	@LIGHTNING_NPM_DIR=$(BUILD)/npm tools/install-deps $(DEPS_GROUPS)

# --- Build --------------------------------------------------------------------------------
# Configured every time (a fraction of a second once it was): CMake looks again for each
# part it did not find before, so what tools/install-deps installed since (the test group
# that `make test` adds after `make run`, say) is built in. BUILD_TARGETS, set per target
# like DEPS_GROUPS: `make` and `make run` build only the programs and their modules, `make
# test` everything, `make install` all it installs.
BUILD_TARGETS = programs
test: BUILD_TARGETS = all
install: BUILD_TARGETS = installables

build: deps
	@if [ -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) $(CMAKE_ARGS); \
	else \
	  cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_ARGS); \
	fi
	cmake --build $(BUILD) -j $(JOBS) --target $(BUILD_TARGETS)

programs: build ## build the four programs, their modules and manual pages (the default)
	@echo "The programs are in $(BUILD)/apps/: lightning, vbeinfo, vbetest, lightning-capture"

run: build ## build the programs, then run the demo (any key ends it)
	@if [ -x $(BUILD)/apps/lightning ]; then \
	  cd $(BUILD) && ./apps/lightning; \
	else \
	  echo "Built. The demo's run is not there yet: nothing to start."; \
	fi

# --- Tests --------------------------------------------------------------------------------
# A build without GoogleTest has no tests, and says so when it configures: that fails.
test: build ## build everything, then run the test suite
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

asan: ## the test suite under AddressSanitizer and UBSan, in build-asan/
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DLIGHTNING_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)"

# --- Installing ---------------------------------------------------------------------------
# The installed tree, laid out as the Debian packages lay theirs out under /usr:
# $(PREFIX)/bin, lib/lightning, share/man, share/doc/lightning, share/applications,
# share/icons, and share/lightning/dos and share/lightning/web where this machine builds
# them (`make install PREFIX=/usr DESTDIR=/tmp/root`).
install: build ## install what is built under DESTDIR + PREFIX (/usr/local), as the packages lay it out
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	@echo "Installed under $(DESTDIR)$(PREFIX)"

# --- Package ------------------------------------------------------------------------------
# The Debian packages, built from debian/ by dpkg-buildpackage as Debian builds them
# (unsigned, binary only), into $(DEB_DIR) with their .buildinfo and .changes rather than
# the parent folder.
DEB_DIR ?= $(BUILD)/deb
deb_dir = $(abspath $(DEB_DIR))
deb_name = lightning_$(shell dpkg-parsechangelog -SVersion)_$(shell dpkg-architecture -qDEB_HOST_ARCH)
deb: DEPS_GROUPS = build package
deb: deps ## build the Debian packages with dpkg-buildpackage, into build/deb/
	@mkdir -p $(DEB_DIR)
	LIGHTNING_DEB_DIR=$(deb_dir) DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage -us -uc -b \
	  --buildinfo-file=$(deb_dir)/$(deb_name).buildinfo --buildinfo-option=-u$(deb_dir) \
	  --changes-file=$(deb_dir)/$(deb_name).changes --changes-option=-u$(deb_dir)
	@echo "The packages, in $(DEB_DIR)/:"; \
	  sed -n '/^Files:/,$$s/^ .* \([^ ]*\.deb\)$$/  \1/p' $(DEB_DIR)/$(deb_name).changes

# --- Web page -----------------------------------------------------------------------------
# The demo in a web page, built by emscripten in the build's own browser build (web/), the
# one page the tests and `make install` take too.
web: ## build the web page (emscripten) and say where it is
	@command -v emcmake >/dev/null || \
	  { echo "make web needs emscripten (emcmake): apt-get install emscripten" >&2; exit 1; }
	@$(MAKE) --no-print-directory build BUILD_TARGETS=web_page
	@echo "The page: $(BUILD)/web-page/lightning.html"

# --- DOS ----------------------------------------------------------------------------------
# The DOS programs LIGHTNIN.EXE, VBEINFO.EXE and VBETEST.EXE, built with clang, GNU ld and
# nasm behind the project's own extender (extender/), in the build's own DOS build (the
# one the tests and `make install` take too). It first installs what it lacks of the
# build and test groups, as `make test` does.
dos: ## build the DOS programs (clang, nasm) and say where they are
	@$(MAKE) --no-print-directory deps DEPS_GROUPS="build test"
	@for tool in clang++ ld nasm; do command -v $$tool >/dev/null || \
	  { echo "make dos needs clang, GNU ld and nasm: $$tool is missing" >&2; exit 1; }; done
	@$(MAKE) --no-print-directory build BUILD_TARGETS=dos_programs LIGHTNING_NO_INSTALL=1
	@echo "The DOS programs are in $(BUILD)/dos/: LIGHTNIN.EXE, VBEINFO.EXE, VBETEST.EXE"

# --- Fuzzing ------------------------------------------------------------------------------
# The libFuzzer targets (fuzz/) and the tool that writes their seeds: built by clang in
# their own directory, run for FUZZ_TIME seconds each on FUZZ_JOBS workers. `make fuzz
# FUZZ_TIME=3600` runs them an hour each.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 600
FUZZ_JOBS ?= $(JOBS)

fuzz-build: deps ## build the fuzz targets and their seeds' writer with clang, in build-fuzz/
	cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIGHTNING_FUZZ=ON \
	  -DLIGHTNING_TESTS=OFF -DLIGHTNING_BENCHMARKS=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets fuzz_vbe_seeds

fuzz: fuzz-build ## build, then run each fuzz target for FUZZ_TIME seconds (600)
	fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

# --- Housekeeping -------------------------------------------------------------------------
format: ## clang-format every C++ file
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean: ## remove the build directories and what a package's build left
	rm -rf build build-asan build-web build-dos $(FUZZ_BUILD)
	@if command -v dh >/dev/null; then debian/rules clean; fi
