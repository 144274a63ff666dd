# Thin wrapper over CMake presets. `make run` opens the shell, `make test` runs every test.
# JOBS=N limits the build to N parallel jobs (the build tool's default otherwise).
PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?=
JOBS_FLAG := $(if $(JOBS),-j$(JOBS))

.PHONY: all deps test-deps configure build run test test-default test-asan deb package deb-reproducible bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) $(JOBS_FLAG)

# Only the program itself, not the tests and benchmarks.
run: configure
	@cmake --build --preset $(PRESET) $(JOBS_FLAG) --target vemlo-legislation
	$(BUILD_DIR)/bin/vemlo-legislation

# Every test, in two stages: the default build's (the display ones under Xvfb),
# then the pure ones under ASan+UBSan. Each stage runs and is reported even
# when the one before failed; the whole fails when any stage did.
test: test-deps
	@failed=""; \
	for stage in default asan; do \
	  if $(MAKE) --no-print-directory test-$$stage; then \
	    echo "== test stage $$stage: passed"; \
	  else \
	    echo "== test stage $$stage: FAILED"; failed="$$failed $$stage"; \
	  fi; \
	done; \
	if [ -n "$$failed" ]; then echo "== failed test stages:$$failed"; exit 1; fi; \
	echo "== every test stage passed"

test-default: test-deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) $(JOBS_FLAG)
	@scripts/run-tests.sh $(BUILD_DIR)

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan $(JOBS_FLAG)
	@ctest --preset asan

# The Debian package, built the Debian way from debian/ (the package build runs
# the tests too; DEB_BUILD_OPTIONS=nocheck leaves them out): build/deb/*.deb.
deb: test-deps
	@JOBS=$(JOBS) scripts/build-deb.sh build/deb

package: deb

# Two package builds, at different times, places and umasks, compared byte for byte.
deb-reproducible: test-deps
	@JOBS=$(JOBS) scripts/check-reproducible.sh build/reproducible

bench: test-deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release $(JOBS_FLAG)
	@bench/run.sh build/release

# The libFuzzer targets of tests/fuzz, FUZZ_SECONDS each (default 60), with clang-19.
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh

clean:
	rm -rf build
