# Thin wrapper over CMake. `make run` shows the wizard in the host stand-in;
# `make test` builds and runs every test.
BUILD      ?= build
BENCH_BUILD ?= build-bench
MAKEFLAGS += --no-print-directory
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps test

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/host/orn-host

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -DMORVANE_BUILD_BENCH=ON -DMORVANE_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/*_bench; do echo "== $$b"; OPENBLAS_NUM_THREADS=1 $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) build-*
