#!/usr/bin/env python3
"""Scale check of relquery --sql on W2 (select-project) of the large tier, 1,000,000 rows:
relquery alone; writing the script, with the rows as INSERTs or (--sql-data) as CSV files;
and each engine loading the tables and running the query, from the INSERTs and from the
files. Every engine's rows must be relquery's result block byte for byte.

  python3 bench/sql_scale.py [--rows N] [--relquery PATH] [--engines sqlite,duckdb,postgres]
                             [--rounds R]
  tests/sql/with-postgres.sh python3 bench/sql_scale.py    # PostgreSQL too

Uses the same seeded input as run.py (bench/data/<tier>/W2, generated when missing) and
build-bench/relquery unless --relquery names another binary. SQLite runs in the sqlite3
shell on a database file (in /dev/shm where there is one), loaded by one shell and queried
by a second; DuckDB runs in Node.js with @duckdb/node-api on two threads (installed as
run.py installs it), loaded and queried in one database; PostgreSQL runs in psql against the
server that PGHOST/PGPORT name (left out when neither is set), loaded and queried in a
schema of its own. Times are wall times, the median of the rounds (1 unless --rounds).
It is a bench step, not a test.
"""

import argparse
import csv
import io
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
sys.path.insert(0, os.path.join(ROOT, "tests", "sql"))
import gen  # noqa: E402
import run as benchrun  # noqa: E402
import sqlcheck  # noqa: E402

ENGINES = ["sqlite", "duckdb", "postgres"]
SPLIT = b"COMMIT;\n"


def timed(label, cmd, **kw):
    start = time.monotonic()
    done = subprocess.run(cmd, capture_output=True, **kw)
    took = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (label, done.returncode, done.stderr.decode(errors="replace")[:2000]))
    return took, done.stdout


def split(script_path, folder, stem):
    """The script's part that makes and fills the tables, and the query after it."""
    with open(script_path, "rb") as f:
        script = f.read()
    at = script.index(SPLIT) + len(SPLIT)
    paths = []
    for part, body in (("load", script[:at]), ("query", script[at:])):
        path = os.path.join(folder, "%s.%s.sql" % (stem, part))
        with open(path, "wb") as f:
            f.write(body)
        paths.append(path)
    return paths


def scratch():
    shm = "/dev/shm"
    return tempfile.TemporaryDirectory(dir=shm if os.path.isdir(shm) else None)


def run_sqlite(load, query):
    with scratch() as tmp:
        db = os.path.join(tmp, "bench.db")
        with open(load, "rb") as f:
            loading, _ = timed("sqlite3 loading", ["sqlite3", "-bail", db], stdin=f)
        with open(query, "rb") as f:
            querying, shown = timed("sqlite3 query", ["sqlite3", "-bail", "-quote", "-header", db], stdin=f)
    rows = sqlcheck.parse_quote_mode(shown)
    return loading, querying, (rows[0], rows[1:]) if rows else (None, [])


def run_duckdb(load, query):
    runner = os.path.join(benchrun.NODE_DIR, "sql_engines.mjs")
    shutil.copyfile(os.path.join(BENCH, "sql_engines.mjs"), runner)
    _, out = timed("DuckDB", ["node", runner, load, query])
    result = json.loads(out)
    if "error" in result:
        sys.exit("DuckDB failed: " + result["error"])
    names = [c.encode() for c in result["columns"]]
    rows = [[v.encode() for v in row] for row in result["rows"]]
    return result["loadms"] / 1000, result["queryms"] / 1000, (names, rows)


def run_postgres(load, query):
    schema = "relquery_bench_%d" % os.getpid()
    psql = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1"]
    timed("psql", psql + ["-c", "DROP SCHEMA IF EXISTS %s CASCADE; CREATE SCHEMA %s" % (schema, schema)])
    prefix = ("SET search_path TO %s;\n" % schema).encode()
    try:
        with open(load, "rb") as f:
            loading, _ = timed("psql loading", psql + ["-f", "-"], input=prefix + f.read())
        with open(query, "rb") as f:
            querying, shown = timed("psql query", psql + ["--csv", "-f", "-"], input=prefix + f.read())
    finally:
        timed("psql", psql + ["-c", "DROP SCHEMA IF EXISTS %s CASCADE" % schema])
    rows = list(csv.reader(io.StringIO(shown.decode(), newline="")))
    rows = [[v.encode() for v in row] for row in rows]
    return loading, querying, (rows[0], [r if r else [b""] for r in rows[1:]])


RUNNERS = {"sqlite": run_sqlite, "duckdb": run_duckdb, "postgres": run_postgres}


def fmt(seconds):
    return "%.2f s" % seconds if seconds is not None else "-"


def chosen_engines(spec):
    """The engines named in `spec` (comma-separated) that can run here; DuckDB is installed."""
    engines = [e for e in spec.split(",") if e]
    if "postgres" in engines and not (os.environ.get("PGHOST") or os.environ.get("PGPORT")):
        print("PostgreSQL left out: no server given (run under tests/sql/with-postgres.sh)")
        engines.remove("postgres")
    if "duckdb" in engines:
        benchrun.ensure_duckdb()
    return engines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rows", type=int, default=1_000_000, help="rows of R (default: the large tier)")
    ap.add_argument("--relquery", default=os.path.join(ROOT, "build-bench", "relquery"))
    ap.add_argument("--engines", default=",".join(ENGINES))
    ap.add_argument("--rounds", type=int, default=1)
    a = ap.parse_args()
    engines = chosen_engines(a.engines)
    tier = "large" if a.rows == 1_000_000 else "medium" if a.rows == 100_000 else "rows%d" % a.rows
    folder = os.path.join(BENCH, "data", tier)
    gen.generate(folder, a.rows, 1, ["W2"], 0)
    w2 = os.path.join(folder, "W2")
    inpath = os.path.join(w2, "input.txt")
    outpath = os.path.join(w2, "out.relquery.txt")
    with open(inpath, "rb") as f:
        print("W2, %d rows: %s" % (a.rows, f.readline().decode().strip()), flush=True)

    times = {}  # (step, engine) -> list of seconds

    def note(step, engine, seconds):
        times.setdefault((step, engine), []).append(seconds)

    for round_ in range(a.rounds):
        note("relquery alone", None, timed("relquery", [a.relquery, inpath, outpath])[0])
        for engine in engines:
            script = os.path.join(w2, "w2.%s.sql" % engine)
            datascript = os.path.join(w2, "w2.%s.data.sql" % engine)
            datadir = os.path.join(w2, "data-%s" % engine)
            dialect = "--sql-dialect=" + engine
            note("writing the script", engine, timed("relquery --sql", [a.relquery, "--sql", dialect, inpath, script])[0])
            note("writing the script and files", engine,
                 timed("relquery --sql-data", [a.relquery, "--sql", "--sql-data=" + datadir, dialect, inpath, datascript])[0])
            with open(outpath, "rb") as f:
                output = f.read()
            for mode, path in (("INSERTs", script), ("files", datascript)):
                load, query = split(path, w2, os.path.basename(path)[:-4])
                loading, querying, (names, rows) = RUNNERS[engine](load, query)
                try:
                    sqlcheck.compare(output, names, rows)
                except sqlcheck.Failure as e:
                    sys.exit("%s from %s: DIFFERENT: %s" % (engine, mode, e))
                note("loading from " + mode, engine, loading)
                note("the query after loading from " + mode, engine, querying)
                print("round %d, %s from %s: loaded in %.2f s, query in %.2f s, same %d rows"
                      % (round_ + 1, engine, mode, loading, querying, len(rows)), flush=True)

    med = {k: statistics.median(v) for k, v in times.items()}
    steps = ["writing the script", "writing the script and files", "loading from INSERTs", "loading from files",
             "the query after loading from INSERTs", "the query after loading from files"]
    print()
    print("relquery alone: %s" % fmt(med[("relquery alone", None)]))
    print("%-40s" % "" + "".join("%12s" % e for e in engines))
    for step in steps:
        print("%-40s" % step + "".join("%12s" % fmt(med.get((step, e))) for e in engines))
    print("%-40s" % "loading: INSERTs / files" + "".join(
        "%12s" % ("%.1f x" % (med[("loading from INSERTs", e)] / med[("loading from files", e)])) for e in engines))
    sizes = []
    for engine in engines:
        script = os.path.join(w2, "w2.%s.sql" % engine)
        datadir = os.path.join(w2, "data-%s" % engine)
        data = sum(os.path.getsize(os.path.join(datadir, n)) for n in os.listdir(datadir))
        sizes.append("%s %.1f MiB (files %.1f MiB)" % (engine, os.path.getsize(script) / 2**20, data / 2**20))
    print("scripts with INSERTs: " + ", ".join(sizes))


if __name__ == "__main__":
    main()
