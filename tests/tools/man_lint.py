#!/usr/bin/python3
"""The manual pages: groff finds nothing to warn about, and kelvor.1 has an
OPTIONS entry for every switch letter of the help text and every word switch
the program knows.

Usage: man_lint.py KELVOR SOURCE_DIR
"""
import os
import re
import subprocess
import sys

kelvor, src = sys.argv[1], sys.argv[2]
pages = [os.path.join(src, "man", p) for p in ("kelvor.1", "kelvor-plot.1")]
failures = []

for page in pages:
    r = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    if r.returncode != 0 or r.stdout or r.stderr:
        failures.append("groff on %s:\n%s%s" % (page, r.stdout, r.stderr))

text = open(pages[0]).read()
# Option entries: a .TP line followed by the switch in bold.
entries = re.findall(r"^\.TP\n\.B[IR]? \\-(\\-[A-Z]+=?|[A-Z@#])", text, re.M)
documented_letters = {e for e in entries if len(e) == 1}
documented_words = {e[2:] for e in entries if len(e) > 1}

help_text = subprocess.run([kelvor, "-@?", "x"], capture_output=True, text=True).stdout
letters = set(re.findall(r"Switch ([A-Z])\b", help_text)) | {"@", "#", "C"}
for letter in sorted(letters - documented_letters):
    failures.append("switch -%s of the help text has no entry in kelvor.1" % letter)

# The word switches the scan matches, from its source.
scan = open(os.path.join(src, "src", "cli", "scan.cpp")).read()
words = set(re.findall(r'starts_with\(word, "([A-Z]+=?)"\)', scan))
if len(words) < 7:
    failures.append("found only %s in src/cli/scan.cpp: update this check" % sorted(words))
for word in sorted(words - documented_words):
    failures.append("word switch --%s has no entry in kelvor.1" % word)

for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "ENVIRONMENT",
                "EXAMPLES", "CAVEATS", "SEE ALSO"):
    if not re.search(r"^\.SH %s$" % section, text, re.M):
        failures.append("kelvor.1 lacks the section %s" % section)

for f in failures:
    print("FAIL:", f)
print("man pages: %d letters, %d word switches checked" % (len(letters), len(words)))
sys.exit(1 if failures else 0)
