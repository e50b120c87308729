#!/bin/sh
# Runs kelvor on the shipped example in a scratch folder, shows what it wrote
# and draws it with kelvor-plot.
set -e
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/demo"
rm -rf "$work"
mkdir -p "$work"
cp "$root/examples/bursts.dat" "$work/"
cd "$work"
# -#2: the short tag instead of the banner and no turning progress character.
echo "\$ kelvor bursts.dat -V0.2 -H -L -Q -T -#2 --SCALOGRAM"
"$bin" bursts.dat -V0.2 -H -L -Q -T -#2 --SCALOGRAM
echo
echo "Files written in $work:"
ls -l
echo
echo "First lines of bursts.sis (strong, coherent part):"
head -6 bursts.sis
echo
echo "First lines of bursts.siw (weak, incoherent part):"
head -6 bursts.siw
echo
echo "Around the first burst (sample 200): data, strong, weak"
sed -n '198,206p' bursts.dat | awk '{ print $2 }' > d.col
sed -n '197,205p' bursts.sis > s.col
sed -n '197,205p' bursts.siw > w.col
paste d.col s.col w.col
rm -f d.col s.col w.col
echo
echo "\$ kelvor-plot bursts.dat"
/usr/bin/python3 "$root/src/plot/kelvor-plot" bursts.dat
echo
echo "The picture: $work/bursts.png"
echo
# The same record split by significance against red noise instead of a
# fraction of the largest modulus (a copy, so both sets of results stay).
cp bursts.dat signif.dat
echo "\$ kelvor signif.dat --SIGNIF=0.95 -H -L -Q -T -#2 --SCALOGRAM"
"$bin" signif.dat --SIGNIF=0.95 -H -L -Q -T -#2 --SCALOGRAM
echo "\$ kelvor-plot signif.dat"
/usr/bin/python3 "$root/src/plot/kelvor-plot" signif.dat
echo
echo "The significance split: $work/signif.png"
