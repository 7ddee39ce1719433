#!/usr/bin/env python3
"""Seeded generator of the benchmark's input files (standard library only).

For every workload it writes a folder holding
  input.txt   the input file for relquery (query line, empty line, tables)
  meta.json   the query, the tables' schemas and the plan of the query
  sqlite.sql  the same job as a sqlite3 shell script (see sqlite_job.py)

Sized workloads (N rows; W4 uses two tables of round(sqrt(N)) rows):
  W1 echo, W2 select-project, W3 set operations, W4 product, W5 thinning,
  W8 a union chain over 100 tables of N/100 rows, W8b the same over 1,000
  tables of N/1,000 rows.
Fixed workloads (the same in every tier):
  W6 many small files (FILES folders W6/f0000 ... of 50 rows, W2's query),
  W7a a union chain over 5,000 references, W7b a condition of 5,000 AND terms.

Usage:
  gen.py --out DIR --rows N [--seed S] [--only W1,W2,...] [--files 1000]
"""

import argparse
import json
import math
import os
import random
import string
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import duckdb_job  # noqa: E402
import sqlite_job  # noqa: E402

COLS_R = [["a_id", "int"], ["b_name", "char(16)"], ["c_score", "int"], ["d_tag", "char(8)"]]
COLS_S = [["e_id", "int"], ["f_name", "char(16)"], ["g_score", "int"], ["h_tag", "char(8)"]]
TAGS = ["x", "x", "y", "red", "green", "blue", "tag", "alpha", "omega", "zed"]
LETTERS = string.ascii_lowercase
DUP_FRACTION = 0.10

W2_TERMS = [["GTE", ["col", "c_score"], ["const", "5"]], ["NEQ", ["col", "d_tag"], ["const", "x"]]]
W2_PROJECT = ["a_id", "b_name"]
W6_ROWS = 50
W7_REFS = 5000
W7_TABLES = 50
W7_TABLE_ROWS = 5
W7_TERMS = 5000
W7B_ROWS = 200

W8_TABLES = 100
W8B_TABLES = 1000

SIZED = ["W1", "W2", "W3", "W4", "W5", "W8", "W8b", "W9"]
FIXED = ["W6", "W7a", "W7b"]


# ---------------------------------------------------------------- rows


def fresh_row(rng):
    return (
        str(rng.randrange(1_000_000_000)),
        "".join(rng.choices(LETTERS, k=rng.randint(4, 16))),
        str(rng.randrange(100)),
        rng.choice(TAGS),
    )


def with_repeats(rng, fresh, n):
    """n rows: the fresh rows in their order, with n - len(fresh) copies of
    earlier rows put in at random places."""
    n_dup = n - len(fresh)
    assert n_dup >= 0
    dup_at = set(rng.sample(range(1, n), n_dup)) if n > 1 and n_dup else set()
    rows = []
    it = iter(fresh)
    for i in range(n):
        rows.append(rows[rng.randrange(i)] if i in dup_at else next(it))
    return rows


def table_rows(rng, n):
    """n rows of which about DUP_FRACTION repeat earlier rows."""
    n_fresh = n - round(n * DUP_FRACTION) if n > 1 else n
    return with_repeats(rng, [fresh_row(rng) for _ in range(n_fresh)], n)


# ---------------------------------------------------------------- query text


def term_text(term):
    op, left, right = term

    def opnd(o):
        return o[1] if o[0] == "col" else "'" + o[1] + "'"

    return "%s(%s, %s)" % (op, opnd(left), opnd(right))


def nested(word, items):
    """word(i0, word(i1, ... word(i[n-2], i[n-1])...)) built without recursion."""
    if len(items) == 1:
        return items[0]
    parts = ["%s(%s, " % (word, it) for it in items[:-1]]
    return "".join(parts) + items[-1] + ")" * (len(items) - 1)


def query_text(kind, plan):
    if kind == "echo":
        return plan["table"]
    if kind == "select":
        q = "select(%s, %s)" % (plan["table"], nested("AND", [term_text(t) for t in plan["terms"]]))
        if plan.get("project"):
            q = "project(%s, %s)" % (q, ", ".join(plan["project"]))
        return q
    if kind == "symdiff":
        a, b = plan["a"], plan["b"]
        return "union(minus(%s, %s), minus(%s, %s))" % (a, b, b, a)
    if kind == "product":
        return "product(%s, %s)" % (plan["a"], plan["b"])
    if kind == "join":
        cond = nested("AND", ["EQ(%s, %s)" % (x, y) for x, y in plan["keys"]])
        return "project(select(product(%s, %s), %s), %s)" % (plan["a"], plan["b"], cond, ", ".join(plan["project"]))
    if kind == "unionchain":
        return nested("union", plan["refs"])
    raise ValueError(kind)


# ---------------------------------------------------------------- files


def format_row(cols, row):
    return ",".join(v if "int" in t else "'" + v + "'" for (_, t), v in zip(cols, row))


def write_workload(folder, kind, plan, tables):
    """tables: [(name, cols, rows)] in file order; cols are already in column
    order, so a row's values are written in declaration order."""
    os.makedirs(folder, exist_ok=True)
    query = query_text(kind, plan)
    with open(os.path.join(folder, "input.txt"), "w", newline="\n") as f:
        f.write(query + "\n\n")
        for name, cols, rows in tables:
            assert [c for c, _ in cols] == sorted(c for c, _ in cols)
            buf = [sqlite_job.header(name, cols)]
            buf.extend(format_row(cols, r) for r in rows)
            f.write("\n".join(buf) + "\n\n")
    meta = {"kind": kind, "plan": plan, "query": query, "tables": [[n, c] for n, c, _ in tables]}
    with open(os.path.join(folder, "meta.json"), "w") as f:
        json.dump(meta, f)
    write_scripts(folder, meta)


def write_scripts(folder, meta):
    with open(os.path.join(folder, "sqlite.sql"), "w", newline="\n") as f:
        f.write(sqlite_job.build_script(meta, "input.txt", "out.sqlite.txt"))
    with open(os.path.join(folder, "duckdb.sql"), "w", newline="\n") as f:
        f.write(duckdb_job.build_script(meta, "input.txt", "out.duckdb.txt"))


def refresh_scripts(folder):
    """Rewrites sqlite.sql of every workload folder under folder from its
    meta.json (the script builder may have changed since the data was made)."""
    for d, _, files in os.walk(folder):
        if "meta.json" in files:
            with open(os.path.join(d, "meta.json")) as f:
                meta = json.load(f)
            write_scripts(d, meta)


def gen_w1(rng, n, folder):
    write_workload(folder, "echo", {"table": "R"}, [("R", COLS_R, table_rows(rng, n))])


def gen_w2(rng, n, folder):
    plan = {"table": "R", "terms": W2_TERMS, "project": W2_PROJECT}
    write_workload(folder, "select", plan, [("R", COLS_R, table_rows(rng, n))])


def gen_w3(rng, n, folder):
    n_fresh = n - round(n * DUP_FRACTION)
    shared = [fresh_row(rng) for _ in range(n_fresh // 2)]
    only_r = [fresh_row(rng) for _ in range(n_fresh - len(shared))]
    only_s = [fresh_row(rng) for _ in range(n_fresh - len(shared))]
    fr, fs = shared + only_r, shared + only_s
    rng.shuffle(fr)
    rng.shuffle(fs)
    tables = [("R", COLS_R, with_repeats(rng, fr, n)), ("S", COLS_R, with_repeats(rng, fs, n))]
    write_workload(folder, "symdiff", {"a": "R", "b": "S"}, tables)


def gen_w4(rng, n, folder):
    m = max(1, round(math.sqrt(n)))
    tables = [("R", COLS_R, table_rows(rng, m)), ("S", COLS_S, table_rows(rng, m))]
    write_workload(folder, "product", {"a": "R", "b": "S"}, tables)


def gen_w9(rng, n, folder):
    """R and S of n rows each, S's e_id drawn from R's a_id values: about n rows out."""
    r = table_rows(rng, n)
    ids = [row[0] for row in r]
    s = [(rng.choice(ids), "".join(rng.choices(LETTERS, k=rng.randint(4, 16))), str(rng.randrange(100)),
          rng.choice(TAGS)) for _ in range(n)]
    plan = {"a": "R", "b": "S", "keys": [["a_id", "e_id"]], "project": ["b_name", "f_name", "g_score"]}
    write_workload(folder, "join", plan, [("R", COLS_R, r), ("S", COLS_S, s)])


def gen_w5(rng, n, folder):
    write_workload(folder, "unionchain", {"refs": ["R", "R", "R"]}, [("R", COLS_R, table_rows(rng, n))])


def gen_w8(rng, n, tables, folder):
    """union(T<k-1>, union(T<k-2>, ... union(T1, T0))): k distinct tables of
    n/k rows each, every table with its own repeats."""
    per = max(1, n // tables)
    names = ["T%d" % i for i in range(tables)]
    data = [(name, COLS_R, table_rows(rng, per)) for name in names]
    write_workload(folder, "unionchain", {"refs": names[::-1]}, data)


def gen_w6(rng, files, folder):
    plan = {"table": "R", "terms": W2_TERMS, "project": W2_PROJECT}
    for i in range(files):
        write_workload(os.path.join(folder, "f%04d" % i), "select", plan, [("R", COLS_R, table_rows(rng, W6_ROWS))])


def gen_w7a(rng, folder):
    pool = [fresh_row(rng) for _ in range(W7_TABLES * W7_TABLE_ROWS // 2)]
    tables = [("T%d" % i, COLS_R, [rng.choice(pool) for _ in range(W7_TABLE_ROWS)]) for i in range(W7_TABLES)]
    refs = ["T%d" % (i % W7_TABLES) for i in range(W7_REFS)]
    write_workload(folder, "unionchain", {"refs": refs}, tables)


def w7b_terms():
    """5,000 comparisons: a few that filter rows (column with constant on
    either side, column with column), the rest always true of the data."""
    filtering = {
        0: ["NEQ", ["col", "d_tag"], ["const", "x"]],
        1000: ["LT", ["col", "b_name"], ["const", "t"]],
        2000: ["GTE", ["col", "c_score"], ["const", "2"]],
        3000: ["NEQ", ["col", "a_id"], ["col", "c_score"]],
        4000: ["GT", ["const", "9"], ["col", "c_score"]],
    }
    terms = []
    for k in range(W7_TERMS):
        if k in filtering:
            terms.append(filtering[k])
        elif k % 3 == 0:
            terms.append(["NEQ", ["col", "b_name"], ["const", "q%d" % k]])
        elif k % 3 == 1:
            terms.append(["LTE", ["col", "d_tag"], ["const", "zzzz"]])
        else:
            terms.append(["GTE", ["col", "a_id"], ["const", ""]])
    return terms


def gen_w7b(rng, folder):
    plan = {"table": "R", "terms": w7b_terms(), "project": None}
    write_workload(folder, "select", plan, [("R", COLS_R, table_rows(rng, W7B_ROWS))])


def generate(out, rows, seed, only, files):
    stamp = {"rows": rows, "seed": seed, "files": files, "version": 1}
    done = {}
    stamp_path = os.path.join(out, "stamp.json")
    if os.path.exists(stamp_path):
        with open(stamp_path) as f:
            done = json.load(f)
    for i, w in enumerate(SIZED + FIXED):
        if w not in only:
            continue
        if done.get(w) == stamp:
            refresh_scripts(os.path.join(out, w))
            continue
        rng = random.Random("%s/%d/%d" % (w, seed, rows if w in SIZED else 0))
        folder = os.path.join(out, w)
        print("generating %s in %s" % (w, folder), flush=True)
        if w == "W1":
            gen_w1(rng, rows, folder)
        elif w == "W2":
            gen_w2(rng, rows, folder)
        elif w == "W3":
            gen_w3(rng, rows, folder)
        elif w == "W9":
            gen_w9(rng, rows, folder)
        elif w == "W4":
            gen_w4(rng, rows, folder)
        elif w == "W5":
            gen_w5(rng, rows, folder)
        elif w == "W8":
            gen_w8(rng, rows, W8_TABLES, folder)
        elif w == "W8b":
            gen_w8(rng, rows, W8B_TABLES, folder)
        elif w == "W6":
            gen_w6(rng, files, folder)
        elif w == "W7a":
            gen_w7a(rng, folder)
        elif w == "W7b":
            gen_w7b(rng, folder)
        done[w] = stamp
        os.makedirs(out, exist_ok=True)
        with open(stamp_path, "w") as f:
            json.dump(done, f)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--rows", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", default=",".join(SIZED + FIXED))
    ap.add_argument("--files", type=int, default=1000)
    a = ap.parse_args()
    generate(a.out, a.rows, a.seed, a.only.split(","), a.files)


if __name__ == "__main__":
    main()
