# Two entry points: `make demo` builds and runs kelvor on the shipped example,
# `make test` builds and runs the whole suite (optimised and sanitized builds,
# and a short run of each fuzz target); `make fuzz` fuzzes for longer.
# `make install` (PREFIX, DESTDIR) and `make package` (a .deb) ship the program
# with the library and the Python module.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 300
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: setup build demo test test-release test-sanitize test-tsan test-fuzz fuzz fuzz-build bench install package transfer long-record clean

setup:
	sh scripts/setup.sh

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVOR_BUILD_TESTS=ON >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	sh scripts/demo.sh build/kelvor

test: setup test-release test-sanitize test-tsan test-fuzz

test-release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVOR_BUILD_TESTS=ON >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The library's separators on several threads at once under ThreadSanitizer
# (the tests of tests/unit/test_api.cpp that start threads), and the program's
# threaded batches (tests/tools/threads.sh at 2 and 3 threads).
test-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_TSAN=ON -DKELVOR_LIBRARY=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS) --target test_api kelvor
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./tests/test_api --gtest_filter='Separator.*:Options.*:Hooks.*'
	TSAN_OPTIONS=halt_on_error=1:exitcode=66 sh tests/tools/threads.sh build-tsan/kelvor "2 3"

# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer (clang).
fuzz-build: setup
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKELVOR_SANITIZE=ON -DKELVOR_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzz_reader fuzz_switches

fuzz: fuzz-build
	sh scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	sh scripts/fuzz.sh build-fuzz 20

bench: build
	sh bench/run.sh

# The program alone, without the tests (no GoogleTest needed), installed under
# $(DESTDIR)$(PREFIX).
install: setup
	cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DKELVOR_BUILD_TESTS=OFF >/dev/null
	cmake --build build-install -j $(JOBS) --target kelvor kelvor_shared kelvor_static python_module
	DESTDIR="$(DESTDIR)" cmake --install build-install --prefix "$(PREFIX)"

# A package runs on other machines: the default build, which runs on any
# x86-64 (not KELVOR_NATIVE_ISA).
package: setup
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DKELVOR_BUILD_TESTS=OFF -DKELVOR_NATIVE_ISA=OFF \
		-DKELVOR_DEBIAN=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	cmake --build build-package -j $(JOBS) --target kelvor kelvor_shared kelvor_static kelvor_debian_docs python_module
	rm -f build-package/*.deb
	cd build-package && cpack -G DEB
	sh packaging/without_ldconfig_scripts.sh build-package/libkelvor1_*.deb
	@echo "Packages: $$(ls build-package/*.deb)"
	@if command -v lintian >/dev/null; then lintian --fail-on error,warning build-package/*.deb && echo "lintian: clean"; \
	else echo "lintian is not installed: the packages were not checked"; fi

# The picture of the README's accuracy section, from runs of the built program.
transfer: build
	/usr/bin/python3 scripts/transfer_function.py build/kelvor doc/transfer_function.png

# The picture of the README's long-record section: SciPy's ECG under --WHOLE.
long-record: build
	/usr/bin/python3 scripts/long_record.py build/kelvor doc/long_record.png

clean:
	rm -rf build build-asan build-tsan build-fuzz build-install build-package
