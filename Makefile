# Entry points that work from a fresh clone; CMake does the real work.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test demo clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Runs pixkit-demo on its built-in test card; the images go to pixkit-out/.
# Another image or folder: make demo DEMO_ARGS="photo.ppm -o /tmp/out"
demo: all
	$(BUILD)/tools/demo/pixkit-demo $(DEMO_ARGS)

clean:
	rm -rf $(BUILD)
