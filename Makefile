# Entry points that work from a fresh clone; CMake does the real work.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure test demo clean

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Stops with the reason when the build has no tests (GoogleTest missing, or
# configured with -DPIXKIT_BUILD_TESTS=OFF).
test: all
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
