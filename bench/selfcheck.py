#!/usr/bin/env python3
"""Small hand-made cases that check the sqlite3 pipeline itself (and, when a
relquery binary is given, relquery too). Each expected output was worked out
by hand from relquery's semantics: values cleaned of their enclosing quotes
and blanks, columns in byte order of name, a value quoted unless its type text
contains "int", operators copying values exactly, union rows by position in
column order, product rows with the second operand's row as the outer loop,
and the final result thinned (every repeated row removed, first copy kept).

Usage: selfcheck.py WORKDIR [RELQUERY]
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import duckdb_job  # noqa: E402
import sqlite_job  # noqa: E402

CASES = [
    # Echo: cleaning of blanks and quotes, blank-only and repeated separator
    # lines, a type without "int" printed in quotes, thinning of 3 copies.
    (
        "echo",
        "echo",
        {"table": "T"},
        "T\n\nT(a int, b char(3))\n1,'x'\n 2 , ' y ' \n1,'x'\n1,'x'\n3,'z'\n2,'y'\n  \n\n\nU(c float, d int)\n1.5,2\n\n",
        "T\n\nT(a int, b char(3))\n1,'x'\n2,'y'\n1,'x'\n1,'x'\n3,'z'\n2,'y'\n\n"
        "U(c float, d int)\n'1.5',2\n\n"
        "T(a int, b char(3))\n1,'x'\n2,'y'\n3,'z'\n\n",
    ),
    # Select and project: byte-string comparison ('10' < '5'), NEQ against a
    # longer text, thinning after the projection; the file ends without a
    # blank line after the last row.
    (
        "select-project",
        "select",
        {
            "table": "T",
            "terms": [["GTE", ["col", "s"], ["const", "5"]], ["NEQ", ["col", "t"], ["const", "x"]]],
            "project": ["i", "n"],
        },
        "project(select(T, AND(GTE(s, '5'), NEQ(t, 'x'))), i, n)\n\nT(i int, n char(4), s int, t char(2))\n"
        "1,'a',5,'y'\n2,'b',10,'y'\n3,'c',9,'x'\n4,'d',50,'xx'\n1,'a',7,'z'\n5,'e',5,'y'\n",
        "project(select(T, AND(GTE(s, '5'), NEQ(t, 'x'))), i, n)\n\nT(i int, n char(4), s int, t char(2))\n"
        "1,'a',5,'y'\n2,'b',10,'y'\n3,'c',9,'x'\n4,'d',50,'xx'\n1,'a',7,'z'\n5,'e',5,'y'\n\n"
        "T(i int, n char(4))\n1,'a'\n4,'d'\n5,'e'\n\n",
    ),
    # Symmetric difference: every copy of a matching row goes, case matters.
    (
        "symdiff",
        "symdiff",
        {"a": "A", "b": "B"},
        "union(minus(A, B), minus(B, A))\n\nA(k int, v char(1))\n1,'a'\n2,'b'\n2,'b'\n3,'c'\n1,'a'\n\n"
        "B(k int, v char(1))\n3,'c'\n4,'d'\n2,'B'\n4,'d'\n\n",
        "union(minus(A, B), minus(B, A))\n\nA(k int, v char(1))\n1,'a'\n2,'b'\n2,'b'\n3,'c'\n1,'a'\n\n"
        "B(k int, v char(1))\n3,'c'\n4,'d'\n2,'B'\n4,'d'\n\n"
        "A - B U B - A(k int, v char(1))\n1,'a'\n2,'b'\n4,'d'\n2,'B'\n\n",
    ),
    # Product: interleaved column names, second operand's row outermost,
    # a repeated first-operand row thinned out.
    (
        "product",
        "product",
        {"a": "P", "b": "Q"},
        "product(P, Q)\n\nP(a int, c char(2))\n1,'p'\n2,'q'\n1,'p'\n\nQ(b int, d char(2))\n7,'u'\n8,'v'\n\n",
        "product(P, Q)\n\nP(a int, c char(2))\n1,'p'\n2,'q'\n1,'p'\n\nQ(b int, d char(2))\n7,'u'\n8,'v'\n\n"
        "PQ(a int, b int, c char(2), d char(2))\n1,7,'p','u'\n2,7,'q','u'\n1,8,'p','v'\n2,8,'q','v'\n\n",
    ),
    # Union chain: rows of Y land in X's columns by position; name X U Y U X.
    (
        "unionchain",
        "unionchain",
        {"refs": ["X", "Y", "X"]},
        "union(X, union(Y, X))\n\nX(n int, t char(3))\n2,'b'\n1,'a'\n\nY(m int, s char(3))\n3,'c'\n1,'a'\n2,'z'\n\n",
        "union(X, union(Y, X))\n\nX(n int, t char(3))\n2,'b'\n1,'a'\n\nY(m int, s char(3))\n3,'c'\n1,'a'\n2,'z'\n\n"
        "X U Y U X(n int, t char(3))\n2,'b'\n1,'a'\n3,'c'\n2,'z'\n\n",
    ),
    # Column against column, constant on the left, an empty result, and an
    # input table without rows.
    (
        "empty",
        "select",
        {
            "table": "T",
            "terms": [["GT", ["const", "6"], ["col", "a"]], ["EQ", ["col", "a"], ["col", "b"]]],
            "project": None,
        },
        "select(T, AND(GT('6', a), EQ(a, b)))\n\nZ(q char(1))\n\nT(a int, b int)\n1,2\n5,3\n7,7\n\n",
        "select(T, AND(GT('6', a), EQ(a, b)))\n\nZ(q char(1))\n\nT(a int, b int)\n1,2\n5,3\n7,7\n\n"
        "T(a int, b int)\n\n",
    ),
    # The same with a row that passes both comparisons.
    (
        "colcol",
        "select",
        {
            "table": "T",
            "terms": [["GT", ["const", "6"], ["col", "a"]], ["EQ", ["col", "a"], ["col", "b"]]],
            "project": None,
        },
        "select(T, AND(GT('6', a), EQ(a, b)))\n\nT(a int, b int)\n1,2\n5,5\n7,7\n5,5\n\n",
        "select(T, AND(GT('6', a), EQ(a, b)))\n\nT(a int, b int)\n1,2\n5,5\n7,7\n5,5\n\n"
        "T(a int, b int)\n5,5\n\n",
    ),
]


def parse_tables(text):
    """Names and columns of the table blocks of an input text."""
    lines = text.split("\n")
    tables = []
    prev_blank = True
    for i, line in enumerate(lines[1:], start=1):
        blank = line.strip(" ") == ""
        if not blank and prev_blank:
            h = line.strip(" ")
            p = h.index("(")
            cols = [d.strip(" ").split(" ", 1) for d in h[p + 1 : -1].split(",")]
            tables.append([h[:p], [[c[0], c[1] if len(c) > 1 else ""] for c in cols]])
        prev_blank = blank
    return tables


def run_cases(workdir, relquery=None, verbose=True, duckdb=None):
    """Returns a list of failure descriptions (empty when all pass). duckdb,
    when given, is the command that runs a DuckDB job script."""
    failures = []
    for name, kind, plan, text, expected in CASES:
        d = os.path.join(workdir, name)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "input.txt"), "w", newline="\n") as f:
            f.write(text)
        meta = {"kind": kind, "plan": plan, "query": text.split("\n", 1)[0], "tables": parse_tables(text)}
        with open(os.path.join(d, "meta.json"), "w") as f:
            json.dump(meta, f)
        with open(os.path.join(d, "sqlite.sql"), "w", newline="\n") as f:
            f.write(sqlite_job.build_script(meta, "input.txt", "out.sqlite.txt"))
        with open(os.path.join(d, "duckdb.sql"), "w", newline="\n") as f:
            f.write(duckdb_job.build_script(meta, "input.txt", "out.duckdb.txt"))
        runs = [("sqlite3", ["sqlite3", "-batch", "-bail", ":memory:", ".read sqlite.sql"], "out.sqlite.txt")]
        if duckdb:
            runs.append(("duckdb", duckdb + ["duckdb.sql"], "out.duckdb.txt"))
        if relquery:
            runs.append(("relquery", [relquery, "input.txt", "out.relquery.txt"], "out.relquery.txt"))
        for who, cmd, out in runs:
            path = os.path.join(d, out)
            if os.path.exists(path):
                os.remove(path)
            p = subprocess.run(cmd, cwd=d, capture_output=True, text=True)
            got = open(path, newline="").read() if os.path.exists(path) else None
            ok = p.returncode == 0 and got == expected
            if verbose:
                print("  %-15s %-9s %s" % (name, who, "ok" if ok else "FAIL"))
            if not ok:
                failures.append(
                    "%s (%s): exit %d, stderr %r\n--- input\n%s--- expected\n%s--- got\n%s"
                    % (name, who, p.returncode, p.stderr[-500:], text, expected, got)
                )
    return failures


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    fails = run_cases(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
    for f in fails:
        print(f)
    sys.exit(1 if fails else 0)


if __name__ == "__main__":
    main()
