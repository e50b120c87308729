#!/bin/sh
# The library's package registers itself through the ldconfig trigger; the
# postinst and postrm CPack writes to call ldconfig go.
# Usage: without_ldconfig_scripts.sh PACKAGE.deb
set -eu
deb=$1
tmp=$(mktemp -d /tmp/kelvor_deb_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -R "$deb" "$tmp/root"
rm -f "$tmp/root/DEBIAN/postinst" "$tmp/root/DEBIAN/postrm"
dpkg-deb -b --root-owner-group "$tmp/root" "$deb" >/dev/null
