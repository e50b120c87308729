#!/bin/sh
# Installs the build into a temporary prefix and runs what was installed:
# kelvor on the shipped example, then kelvor-plot on its results.
# Usage: install.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d /tmp/kelvor_install_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/kelvor bin/kelvor-plot share/man/man1/kelvor.1 share/man/man1/kelvor-plot.1 \
         share/doc/kelvor/bursts.dat share/doc/kelvor/doc/bursts.png share/doc/kelvor/README.md; do
    [ -f "$prefix/$f" ] || fail "$f not installed"
done
# Every picture or file the installed README links to is installed beside it.
for link in $(grep -o '](\([^):#]*\))' "$prefix/share/doc/kelvor/README.md" | sed 's/^](//; s/)$//'); do
    [ -f "$prefix/share/doc/kelvor/$link" ] || fail "the installed README links to $link, which is not installed"
done
[ -x "$prefix/bin/kelvor" ] && [ -x "$prefix/bin/kelvor-plot" ] || fail "programs not executable"

# The installed programs, found on PATH as a user would find them.
mkdir "$tmp/run"
cp "$prefix/share/doc/kelvor/bursts.dat" "$tmp/run/"
cd "$tmp/run"
PATH="$prefix/bin:$PATH" kelvor bursts.dat -V0.2 -H -L -#3 --SCALOGRAM || fail "installed kelvor: status $?"
for f in bursts.sis bursts.siw bursts.kto bursts.kts bursts.ktw bursts.scl.npy bursts.scl.json; do
    [ -s "$f" ] || fail "kelvor wrote no $f"
done
PATH="$prefix/bin:$PATH" kelvor-plot bursts.dat >plot.out || fail "installed kelvor-plot: status $?"
grep -q "wrote bursts.png" plot.out || fail "kelvor-plot did not say where the picture is"

# A PNG of 1200 x 900 pixels: signature, then the IHDR chunk's width and height.
/usr/bin/python3 - bursts.png 1200 900 <<'PY' || fail "bursts.png is not the expected picture"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
w, h = struct.unpack(">II", data[16:24])
assert (w, h) == (int(sys.argv[2]), int(sys.argv[3])), "size %dx%d" % (w, h)
PY
PATH="$prefix/bin:$PATH" kelvor-plot bursts.dat -o fig.svg >/dev/null || fail "no SVG"
head -c 200 fig.svg | grep -q "<svg\|<?xml" || fail "fig.svg is not an SVG"

# Missing results: a clear message naming the file and what writes it.
cp bursts.dat other.dat
if PATH="$prefix/bin:$PATH" kelvor-plot other.dat 2>err.txt; then fail "kelvor-plot drew without results"; fi
grep -q "other.sis not found" err.txt || fail "message does not name other.sis: $(cat err.txt)"
if PATH="$prefix/bin:$PATH" kelvor-plot bursts.dat -o fig.bmp 2>err.txt; then fail "accepted .bmp"; fi
grep -q ".png, .pdf, .svg" err.txt || fail "unclear message for a wrong picture type: $(cat err.txt)"
# The Python module, where it is built: importable by Debian's python3 from
# the prefix's dist-packages, with the drawing of result objects.
if [ -d "$build/python/kelvor" ]; then
    site=$(echo "$prefix"/lib/python3.*/dist-packages)
    [ -f "$site/kelvor/__init__.py" ] && [ -f "$site/kelvor/__init__.pyi" ] && [ -f "$site/kelvor/_plot.py" ] ||
        fail "the Python module is not installed in $site"
    PYTHONPATH="$site" /usr/bin/python3 -c '
import kelvor, numpy
r = kelvor.separate(numpy.sin(numpy.arange(256) / 4.0), v=0.3, scales=32, scalogram=True)
kelvor.plot(r, "module.png")
assert kelvor.__file__.startswith("'"$site"'"), kelvor.__file__
' || fail "the installed module does not work"
    [ -s module.png ] || fail "kelvor.plot drew nothing"
fi
echo "install: programs, manual pages and example installed and run"
