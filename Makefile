# Thin wrapper over CMake: `make run` builds and runs the demo, `make test` builds and runs
# the test suite. BUILD picks the build directory, CMAKE_ARGS adds configure options.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: build run test asan format clean fuzz fuzz-build

build:
	@if [ -f $(BUILD)/CMakeCache.txt ]; then \
	  $(if $(CMAKE_ARGS),cmake -S . -B $(BUILD) $(CMAKE_ARGS),true); \
	else \
	  cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_ARGS); \
	fi
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/apps/lightning ]; then \
	  cd $(BUILD) && ./apps/lightning; \
	else \
	  echo "Built. The demo's run is not there yet: nothing to start."; \
	fi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DLIGHTNING_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)"

# The libFuzzer targets (fuzz/): built by clang in their own directory, run for FUZZ_TIME
# seconds each on FUZZ_JOBS workers. `make fuzz FUZZ_TIME=3600` runs them an hour each.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 600
FUZZ_JOBS ?= $(JOBS)

fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIGHTNING_FUZZ=ON \
	  -DLIGHTNING_TESTS=OFF -DLIGHTNING_BENCHMARKS=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan $(FUZZ_BUILD)
