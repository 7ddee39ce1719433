#!/usr/bin/env python3
"""Scale check of relquery --sql: W2 (select-project) of the large tier, translated to SQL
and run through the sqlite3 shell, must give relquery's result block byte for byte.

  python3 bench/sql_scale.py [--rows N] [--relquery PATH]

Uses the same seeded input as run.py (bench/data/<tier>/W2, generated when missing) and
build-bench/relquery unless --relquery names another binary. Prints the wall time of each
step; it is a bench step, not a test.
"""

import argparse
import os
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
sys.path.insert(0, os.path.join(ROOT, "tests", "sql"))
import gen  # noqa: E402
import sqlcheck  # noqa: E402


def timed(label, cmd, **kw):
    start = time.monotonic()
    done = subprocess.run(cmd, capture_output=True, **kw)
    took = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (label, done.returncode, done.stderr.decode(errors="replace")))
    print("%-28s %8.2f s" % (label, took), flush=True)
    return done.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rows", type=int, default=1_000_000, help="rows of R (default: the large tier)")
    ap.add_argument("--relquery", default=os.path.join(ROOT, "build-bench", "relquery"))
    a = ap.parse_args()
    tier = "large" if a.rows == 1_000_000 else "medium" if a.rows == 100_000 else "rows%d" % a.rows
    folder = os.path.join(BENCH, "data", tier)
    gen.generate(folder, a.rows, 1, ["W2"], 0)
    w2 = os.path.join(folder, "W2")
    inpath = os.path.join(w2, "input.txt")
    outpath = os.path.join(w2, "out.relquery.txt")
    scriptpath = os.path.join(w2, "w2.sql")
    with open(inpath, "rb") as f:
        print("W2, %d rows: %s" % (a.rows, f.readline().decode().strip()))

    timed("relquery", [a.relquery, inpath, outpath])
    timed("relquery --sql", [a.relquery, "--sql", inpath, scriptpath])
    with open(scriptpath, "rb") as script:
        shown = timed("sqlite3 on the script", ["sqlite3", "-bail", "-quote", "-header", ":memory:"], stdin=script)
    rows = sqlcheck.parse_quote_mode(shown)
    with open(outpath, "rb") as f:
        output = f.read()
    names, values = (rows[0], rows[1:]) if rows else (None, [])
    try:
        sqlcheck.compare(output, names, values)
    except sqlcheck.Failure as e:
        sys.exit("DIFFERENT: " + str(e))
    print("same result: %d rows, script %.1f MiB" % (len(values), os.path.getsize(scriptpath) / 2**20))


if __name__ == "__main__":
    main()
