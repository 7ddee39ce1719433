"""Runs every end-to-end case that fails or warns again with --diagnostics-format=json and
checks the document: it parses, each diagnostic holds its fields, its ID is in the
catalogue, and there are as many as the text form's headings."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

binary, cases, catalogue = sys.argv[1:4]
entries = re.findall(r'^DIAG\(\w+, "([EW]\d{4})", \w+, \w+, "((?:[^"\\]|\\.)*)"\)', open(catalogue).read(), re.M)
ids = {i for i, _ in entries}
# A finding whose site does not say its ID yet (the query lint's) must still say one of the
# catalogue's forms, word for word.
forms = [re.compile("^" + ".*".join(re.escape(part.replace('\\"', '"')) for part in re.split(r"\{\w+\}", form)) + "$", re.S) for _, form in entries]
heading = re.compile(r'^\S[^\n]*?: (error|warning): ', re.M)
problems = []
checked = 0


def check_place(where, what):
    if not isinstance(where.get("file"), str):
        problems.append(what + ": a place without a file")
    for field in ("line", "column", "length"):
        if field in where and not (isinstance(where[field], int) and where[field] >= 1):
            problems.append(what + ": a place's " + field + " is not a count")


def check(name, document, expected_err):
    said = json.loads(document)
    for field in ("status", "fixed", "diagnostics"):
        if field not in said:
            problems.append(name + ": no " + field)
            return
    for each in said["diagnostics"]:
        for field in ("id", "group", "severity", "message", "places", "notes", "fixits"):
            if field not in each:
                problems.append(name + ": a diagnostic without " + field)
        if each.get("id") is None and any(f.match(each.get("message", "")) for f in forms):
            pass
        elif each.get("id") not in ids:
            problems.append(name + ": ID " + str(each.get("id")) + " of " + repr(each.get("message")) + " is not in the catalogue")
        if each.get("severity") not in ("error", "warning"):
            problems.append(name + ": severity " + str(each.get("severity")))
        for where in each.get("places", []):
            check_place(where, name)
        for note in each.get("notes", []):
            for where in note.get("places", []):
                check_place(where, name)
        for fix in each.get("fixits", []):
            check_place(fix.get("place", {}), name)
    count = len(heading.findall(expected_err))
    if count != len(said["diagnostics"]):
        problems.append("%s: %d diagnostics in the text form, %d in JSON" % (name, count, len(said["diagnostics"])))


for group in sorted(os.listdir(cases)):
    folder = os.path.join(cases, group)
    if not os.path.isdir(folder):
        continue
    for case in sorted(os.listdir(folder)):
        path = os.path.join(folder, case)
        read = lambda f, default="": open(os.path.join(path, f), encoding="utf-8", errors="replace").read() if os.path.exists(os.path.join(path, f)) else default
        status = int(read("status", "0").strip() or 0)
        err = read("stderr")
        args = read("args", None)
        args = ["{in}", "{out}"] if args is None else args.splitlines()
        if (status == 0 and not err) or status == 2 or (args and args[0] == "check"):
            continue
        with tempfile.TemporaryDirectory() as run:
            for item in os.listdir(path):
                source = os.path.join(path, item)
                if item == "output.before":
                    shutil.copy(source, os.path.join(run, "output.txt"))
                elif item == "files":
                    shutil.copytree(source, run, dirs_exist_ok=True)
                elif os.path.isfile(source):
                    shutil.copy(source, os.path.join(run, item))
            words = [a.replace("{in}", "input.txt").replace("{out}", "output.txt").replace("{dir}", ".") for a in args]
            stdin = read("stdin").encode() if os.path.exists(os.path.join(path, "stdin")) else b""
            done = subprocess.run([binary, "--diagnostics-format=json"] + words, cwd=run, input=stdin, capture_output=True)
            try:
                check(group + "/" + case, done.stderr.decode("utf-8"), err)
            except (ValueError, UnicodeDecodeError) as error:
                problems.append(group + "/" + case + ": " + str(error) + ": " + done.stderr[:200].decode("utf-8", "replace"))
            checked += 1

print("checked %d cases" % checked)
for problem in problems:
    print(problem)
sys.exit(1 if problems or checked == 0 else 0)
