#!/usr/bin/env python3
"""Deep queries through relquery --sql: how long each engine takes to run the script, which
must grow with the depth of the query, not double at every level. The queries are those of
the engine checks (tests/sql/sqlcheck.py): selects nested 30 deep over NOT and over OR, 30
NOTs and 30 ORs in one condition, 22 selects over NOT without renaming, and chains of 100
and 199 unions; each in the exact and in the readable form. Every engine's rows must be
relquery's (as a set for the readable form).

  python3 bench/sql_depth.py [--relquery PATH] [--engines sqlite,duckdb,postgres]
  tests/sql/with-postgres.sh python3 bench/sql_depth.py    # PostgreSQL too

Times are wall times of running the whole script (tables of 40 rows or fewer, so nearly all
of it is the query), the median of --rounds (3). SQLite runs in the sqlite3 shell, DuckDB in
Node.js (the time inside the process, without its start), PostgreSQL in psql. It is a bench
step, not a test.
"""

import argparse
import os
import statistics
import sys
import tempfile

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
sys.path.insert(0, os.path.join(ROOT, "tests", "sql"))
import sql_scale  # noqa: E402
import sqlcheck  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--relquery", default=os.path.join(ROOT, "build-bench", "relquery"))
    ap.add_argument("--engines", default=",".join(sql_scale.ENGINES))
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    engines = sql_scale.chosen_engines(a.engines)
    inputs = sqlcheck.nested_conditions() + [sqlcheck.union_chain(100), sqlcheck.union_chain(199)]
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for name, data in inputs:
            status, _, err, output = sqlcheck.run_relquery(a.relquery, data, work)
            if status != 0:
                sys.exit("%s: relquery failed: %s" % (name, err.decode(errors="replace")))
            for style in ("exact", "readable"):
                line = ["%s, %s" % (name, style)]
                for engine in engines:
                    args = ["--sql", "--sql-dialect=" + engine, "--sql-style=" + style]
                    status, _, err, script = sqlcheck.run_relquery(a.relquery, data, work, args)
                    if status != 0:
                        sys.exit("%s: --sql failed: %s" % (name, err.decode(errors="replace")))
                    path = os.path.join(work, "script.sql")
                    with open(path, "wb") as f:
                        f.write(script)
                    load, query = sql_scale.split(path, work, "script")
                    times = []
                    for _ in range(a.rounds):
                        loading, querying, (names, got) = sql_scale.RUNNERS[engine](load, query)
                        times.append(loading + querying)
                    try:
                        sqlcheck.compare(output, names, got, as_set=style == "readable")
                    except sqlcheck.Failure as e:
                        sys.exit("%s in %s: DIFFERENT: %s" % (line[0], engine, e))
                    line.append("%.3f s" % statistics.median(times))
                rows.append(line)
                print("  ".join(line), flush=True)
    print()
    print("%-48s" % "query, form" + "".join("%12s" % e for e in engines))
    for line in rows:
        print("%-48s" % line[0] + "".join("%12s" % t for t in line[1:]))


if __name__ == "__main__":
    main()
