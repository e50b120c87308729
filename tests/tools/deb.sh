#!/bin/sh
# The Debian package: made by CPack from the build, it holds both programs,
# the manual pages and the example, and depends on FFTW and the Python modules.
# Usage: deb.sh BUILD_DIR
set -eu
build=$1
command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb is not installed (scripts/setup.sh)"; exit 77; }
tmp=$(mktemp -d /tmp/kelvor_deb_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"
deb=$(ls "$tmp"/*.deb)
[ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "expected one package, got: $deb"
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' > "$tmp/contents"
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
# The Python module, where it is built: where Debian's python3 looks, and
# importable from the unpacked package.
if [ -d "$build/python/kelvor" ]; then
    grep -q '^/usr/lib/python3\.[0-9]*/dist-packages/kelvor/_core\..*\.so$' "$tmp/contents" ||
        fail "the Python module is not in the package"
    dpkg-deb -x "$deb" "$tmp/root"
    PYTHONPATH=$(echo "$tmp"/root/usr/lib/python3.*/dist-packages) /usr/bin/python3 -c 'import kelvor, numpy; kelvor.separate(numpy.ones(64), v=0.3)' ||
        fail "the packaged module does not import"
fi
echo "deb: $(basename "$deb") holds the programs, manual pages and example; Depends: $depends"
