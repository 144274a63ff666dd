# Thin wrapper over CMake presets. `make run` opens the shell, `make test` runs every test.
PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: all deps test-deps configure build run test test-asan package bench clean

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	$(BUILD_DIR)/src/vemlo-legislation

# Every test: the pure ones under ASan+UBSan too, the display ones under Xvfb.
test: test-deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)
	@scripts/run-tests.sh $(BUILD_DIR)
	@$(MAKE) --no-print-directory test-asan

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

package: build
	@cmake --build --preset $(PRESET) --target package

bench: test-deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release
	@bench/run.sh build/release

clean:
	rm -rf build
