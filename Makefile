# Two entry points: `make demo` builds and runs kelvor on the shipped example,
# `make test` builds and runs the whole suite (optimised and sanitized builds).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: setup build demo test test-release test-sanitize bench clean

setup:
	sh scripts/setup.sh

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	sh scripts/demo.sh build/kelvor

test: setup test-release test-sanitize

test-release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: build
	sh bench/run.sh

clean:
	rm -rf build build-asan
