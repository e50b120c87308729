#!/bin/sh
# Runs kelvor on the shipped example in a scratch folder and shows what it wrote.
set -e
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/demo"
rm -rf "$work"
mkdir -p "$work"
cp "$root/examples/bursts.dat" "$work/"
cd "$work"
echo "\$ kelvor bursts.dat -V0.2 -H -L -Q -T"
"$bin" bursts.dat -V0.2 -H -L -Q -T
echo
echo "Files written in $work:"
ls -l
echo
echo "First lines of bursts.sis (strong, coherent part):"
head -6 bursts.sis
echo
echo "First lines of bursts.siw (weak, incoherent part):"
head -6 bursts.siw
