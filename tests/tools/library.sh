#!/bin/sh
# The library as a user meets it: installed into a staging directory
# (DESTDIR), the example of examples/ built against it once through
# pkg-config and once through CMake's find_package(Kelvor), and run; the
# static library linked as well.
# Usage: library.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
tmp=$(mktemp -d /tmp/kelvor_library_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v pkg-config >/dev/null 2>&1 || { echo "pkg-config is not installed (scripts/setup.sh)"; exit 77; }

DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/kelvor >/dev/null
root="$tmp/stage/opt/kelvor"
[ -f "$root/include/kelvor/kelvor.hpp" ] || fail "kelvor/kelvor.hpp not installed"
pc=$(find "$root" -name kelvor.pc)
so=$(find "$root" -name 'libkelvor.so.*.*')
a=$(find "$root" -name libkelvor.a)
[ -n "$pc" ] && [ -n "$so" ] && [ -n "$a" ] || fail "kelvor.pc, libkelvor.so.* or libkelvor.a not installed"
libdir=$(dirname "$so")
[ -f "$(find "$root" -name KelvorConfig.cmake)" ] || fail "no CMake package"
objdump -p "$so" | grep -q 'SONAME *libkelvor\.so\.1$' || fail "soname: $(objdump -p "$so" | grep SONAME)"
[ -L "$libdir/libkelvor.so" ] && [ -L "$libdir/libkelvor.so.1" ] || fail "the library's links are missing"
# Only the API leaves the shared library: none of the program's records.
if nm -D --defined-only "$so" | awk '{ print $3 }' | grep -qx 'params\|sw\|siga\|_Z11read_switchesv'; then
    fail "the shared library exports the program's own names"
fi

# pkg-config: the .pc names the final prefix, the sysroot maps it into the stage.
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") PKG_CONFIG_SYSROOT_DIR="$tmp/stage" pkg-config --cflags --libs kelvor) ||
    fail "pkg-config does not know kelvor"
g++ -std=c++20 "$src/examples/separate.cpp" $flags -o "$tmp/by_pkgconfig" || fail "example through pkg-config"
LD_LIBRARY_PATH="$libdir" "$tmp/by_pkgconfig" >"$tmp/pkgconfig.out" || fail "example (pkg-config): status $?"

cmake -S "$src/examples" -B "$tmp/by_cmake" -DCMAKE_PREFIX_PATH="$root" >"$tmp/cmake.log" 2>&1 ||
    fail "find_package(Kelvor): $(cat "$tmp/cmake.log")"
cmake --build "$tmp/by_cmake" >"$tmp/cmake.log" 2>&1 || fail "example through CMake: $(cat "$tmp/cmake.log")"
LD_LIBRARY_PATH="$libdir" "$tmp/by_cmake/separate" >"$tmp/cmake.out" || fail "example (CMake): status $?"

# The static library: no shared library needed at run time, and its own
# names stay inside it (a program may have a `data` or `params` of its own).
printf 'float data[4];\nint params, sw;\n' > "$tmp/own_names.cpp"
g++ -std=c++20 -I"$root/include" "$src/examples/separate.cpp" "$tmp/own_names.cpp" "$a" $(pkg-config --libs fftw3f) \
    -lpthread -o "$tmp/static" || fail "example against libkelvor.a"
"$tmp/static" >"$tmp/static.out" || fail "example (static): status $?"

grep -q '^burst region: strong [0-9.]*, weak [0-9.]*$' "$tmp/pkgconfig.out" || fail "output: $(cat "$tmp/pkgconfig.out")"
cmp -s "$tmp/pkgconfig.out" "$tmp/cmake.out" || fail "the two builds differ"
cmp -s "$tmp/pkgconfig.out" "$tmp/static.out" || fail "the static build differs"
echo "library: $(cat "$tmp/pkgconfig.out") (pkg-config, CMake and static alike)"
