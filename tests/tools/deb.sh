#!/bin/sh
# The Debian packages: made by CPack from the build. kelvor holds both
# programs, the manual pages and the example, and depends on FFTW and the
# Python modules; libkelvor1 the shared library, libkelvor-dev the rest.
# Usage: deb.sh BUILD_DIR
set -eu
build=$1
command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb is not installed (scripts/setup.sh)"; exit 77; }
tmp=$(mktemp -d /tmp/kelvor_deb_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"
# Three packages, as Debian lays a library out: the program, the shared
# library, its development files.
[ "$(ls "$tmp"/*.deb | wc -l)" -eq 3 ] || fail "expected three packages, got: $(ls "$tmp"/*.deb)"
deb=$(ls "$tmp"/kelvor_*.deb)
lib=$(ls "$tmp"/libkelvor1_*.deb)
dev=$(ls "$tmp"/libkelvor-dev_*.deb)
listing() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|^\./|/|'; }
listing "$lib" | grep -q '/libkelvor\.so\.1$' || fail "libkelvor.so.1 not in $lib"
listing "$lib" | grep -q '\.a$\|\.hpp$\|/bin/' && fail "$lib holds more than the shared library"
for f in '/kelvor/kelvor\.hpp$' '/libkelvor\.a$' '/libkelvor\.so$' '/kelvor\.pc$' '/KelvorConfig\.cmake$'; do
    listing "$dev" | grep -q "$f" || fail "$f not in $dev"
done
dpkg-deb -f "$dev" Depends | grep -q 'libkelvor1 (= ' || fail "the -dev package does not depend on its library"
listing "$deb" > "$tmp/contents"
grep -q 'libkelvor\|\.hpp$' "$tmp/contents" && fail "the program's package holds library files"
for f in /usr/bin/kelvor /usr/bin/kelvor-plot /usr/share/man/man1/kelvor.1 /usr/share/man/man1/kelvor-plot.1 \
         /usr/share/doc/kelvor/bursts.dat /usr/share/doc/kelvor/doc/bursts.png /usr/share/doc/kelvor/README.md; do
    grep -qx "$f" "$tmp/contents" || fail "$f not in the package:
$(cat "$tmp/contents")"
done
dpkg-deb -c "$deb" | grep ' \./usr/bin/kelvor-plot$' | grep -q '^-rwxr-xr-x' || fail "kelvor-plot not executable in the package"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libfftw3-single3 python3-matplotlib python3-numpy; do
    echo "$depends" | grep -q "$d" || fail "Depends lacks $d: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = kelvor ] || fail "package name"
# The Python module, where it is built: in the program's package where
# Debian's python3 looks, and importable from the unpacked package.
if [ -d "$build/python/kelvor" ]; then
    grep -q '^/usr/lib/python3[.0-9]*/dist-packages/kelvor/_core\..*\.so$' "$tmp/contents" ||
        fail "the Python module is not in the package"
    dpkg-deb -x "$deb" "$tmp/root"
    PYTHONPATH=$(echo "$tmp"/root/usr/lib/python3*/dist-packages) /usr/bin/python3 -c 'import kelvor, numpy; kelvor.separate(numpy.ones(64), v=0.3)' ||
        fail "the packaged module does not import"
fi
echo "deb: $(basename "$deb") holds the programs, manual pages and example; Depends: $depends; $(basename "$lib") and $(basename "$dev") the library"
