# Entry points that work from a fresh clone; CMake does the real work.
#   make          configure build/ and build everything (library, demo,
#                 examples, tests, benchmark where Google Benchmark is found)
#   make test     build, then run every test
#   make demo     build the library and the demo only, then run the demo
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure test demo clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

# A build folder configured with -DPIXKIT_BUILD_TESTS=OFF gets its tests
# back. Stops with the reason when there are still none (GoogleTest missing).
test:
	@if grep -qs '^PIXKIT_BUILD_TESTS:BOOL=OFF$$' $(BUILD)/CMakeCache.txt; then \
	  echo "make test: $(BUILD)/ was configured with -DPIXKIT_BUILD_TESTS=OFF;" \
	       "configuring it with the tests on again" >&2; fi
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPIXKIT_BUILD_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	@if [ -f $(BUILD)/tests-off.txt ]; then \
	  echo "make test: $$(cat $(BUILD)/tests-off.txt)" >&2; exit 1; fi
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Builds only the demo and the library, then runs it on its built-in test
# card; the images go to pixkit-out/.
# Another image or folder: make demo DEMO_ARGS="photo.ppm -o /tmp/out"
demo: configure
	cmake --build $(BUILD) --target pixkit-demo -j $(JOBS)
	$(BUILD)/tools/demo/pixkit-demo $(DEMO_ARGS)

clean:
	rm -rf $(BUILD)
