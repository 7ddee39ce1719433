"""The manual page's catalogue of diagnostics lists the catalogue's entries, in its order,
each with its ID, group and message form."""
import re
import sys

page, catalogue = sys.argv[1:3]
entries = [(i, group, form.replace('\\"', '"')) for _, i, group, _, form in re.findall(
    r'^DIAG\((\w+), "([EW]\d{4})", (\w+), (\w+), "((?:[^"\\]|\\.)*)"\)', open(catalogue).read(), re.M)]
listed = re.findall(r'^\.TP\n\.BR ([EW]\d{4}) " \((\w+)\)"\n\\&(.*)$', open(page).read(), re.M)
problems = []
for entry, shown in zip(entries, listed):
    if entry != shown:
        problems.append("catalogue %s, manual page %s" % (entry, shown))
if not entries or len(entries) != len(listed):
    problems.append("%d entries in the catalogue, %d on the manual page" % (len(entries), len(listed)))
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
