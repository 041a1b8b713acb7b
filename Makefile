# Thin wrapper over CMake. `make run` shows the wizard in the host stand-in;
# `make test` builds and runs every test; `make example` runs the worked example
# (noisy tones -> realft spectrum -> mrqmin fit), writing $(BUILD)/peak_fit.svg;
# `make example-python` runs it from Python, writing $(BUILD)/peak_fit.png;
# `make example-volume` fits a T2 map in every voxel of a synthetic multi-echo
# NIfTI image, writing $(BUILD)/volume_t2.png (the NIfTI files in $(BUILD)/volume_t2/).
BUILD      ?= build
BENCH_BUILD ?= build-bench
MAKEFLAGS += --no-print-directory
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# The interpreter the Python module is built for (Debian's, as python/CMakeLists.txt chooses).
PYTHON     ?= $(shell [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)

.PHONY: all deps configure build run test example example-python example-volume bench bench-docs clean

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

example: build
	$(BUILD)/examples/peak_fit $(BUILD)/peak_fit.svg

example-python: build
	PYTHONPATH=$(BUILD)/python MPLBACKEND=Agg $(PYTHON) examples/peak_fit.py $(BUILD)/peak_fit.png

example-volume: build
	PYTHONPATH=$(BUILD)/python MPLBACKEND=Agg $(PYTHON) examples/volume_t2.py $(BUILD)/volume_t2 $(BUILD)/volume_t2.png

# The report goes to $(BENCH_BUILD)/performance.md (raw results beside it in
# bench-results/); only bench-docs replaces the committed docs/performance.md.
# BENCH_ARGS passes options to scripts/bench-report (e.g. --filter REGEX).
# OpenBLAS picks its own kernel for this processor during the run: a forced
# OPENBLAS_CORETYPE (or L2 size) in the environment stays for the tests and CI
# but not for the peers measured here; the report names the kernel chosen.
BENCH_ARGS ?=
BENCH_ENV  ?= env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE

bench:
	@scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -DMORVANE_BUILD_BENCH=ON -DMORVANE_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_ENV) scripts/bench-report $(BENCH_ARGS) $(BENCH_BUILD)/bench $(BENCH_BUILD)/performance.md

bench-docs: bench
	cp $(BENCH_BUILD)/performance.md docs/performance.md

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) build-*
