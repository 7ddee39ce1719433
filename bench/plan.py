#!/usr/bin/env python3
"""The planner's workloads, relquery against itself: query files whose natjoin, intersect
and divide expand to selects over products and to repeated expressions, over tables of N
rows (100,000 by default), next to the hand-written join on the same data; 16 intersects
written left-growing and right-growing; 300 nested selects. Each runs planned (the default)
and, where it finishes within --literal-limit seconds, with --plan=literal; both outputs
must be byte-identical. Times are medians of --rounds runs: wall time, and user + system
CPU time, which a busy machine disturbs less.

Usage: bench/plan.py [--rows N] [--rounds K] [--relquery PATH] [--literal-limit S]
"""

import argparse
import os
import random
import resource
import statistics
import string
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data", "plan")


def tables(n, rng):
    """Emp(eid, name, dept) and Works(wid, pid) with five projects per employee's id
    range, and Proj(pid) the projects everyone must work on for the division."""
    emp = ["%d,'%s','%s'" % (i, "".join(rng.choices(string.ascii_lowercase, k=8)), rng.choice("ABCDE"))
           for i in range(n)]
    works = ["%d,%d" % (rng.randrange(n), rng.randrange(50)) for _ in range(n)]
    works += ["%d,%d" % (i, p) for i in range(0, n, 97) for p in range(5)]
    proj = ["%d" % p for p in range(5)]
    return ("Emp(eid int, name char(12), dept char(2))\n" + "\n".join(emp) + "\n\n"
            "Works(wid int, pid int)\n" + "\n".join(works) + "\n\n"
            "Proj(pid int)\n" + "\n".join(proj) + "\n")


def intersects(depth, left):
    lines = ["X0 = project(select(Works, GTE(pid, '0')), wid);"]
    for i in range(1, depth + 1):
        lines.append("X%d = project(select(Works, NEQ(pid, '%d')), wid);" % (i, i))
    if left:
        lines.append("I1 = intersect(X0, X1);")
        for i in range(2, depth + 1):
            lines.append("I%d = intersect(I%d, X%d);" % (i, i - 1, i))
    else:
        lines.append("I%d = intersect(X%d, X%d);" % (depth, depth - 1, depth))
        for i in range(depth - 1, 0, -1):
            lines.append("I%d = intersect(X%d, I%d);" % (i, i - 1, i + 1))
    lines.append("I%d;" % (depth if left else 1))
    return "\n".join(lines) + "\n"


WORKLOADS = [
    ("hand-written join", None,
     "project(select(product(Emp, rename(Works, W(eid2,pid))), EQ(eid, eid2)), name, pid)"),
    ("natjoin (query file)", "W = rename(Works, W(eid,pid));\nproject(natjoin(Emp, W), name, pid);\n", None),
    ("intersect (query file)", "A = project(select(Works, LT(pid, '25')), wid);\n"
     "B = project(select(Works, GTE(pid, '10')), wid);\nintersect(A, B);\n", None),
    ("divide (query file)", "W = rename(Works, W(eid,pid));\nproject(natjoin(divide(W, Proj), Emp), name);\n",
     None),
    ("16 intersects, left-growing", intersects(16, True), None),
    ("16 intersects, right-growing", intersects(16, False), None),
    ("300 nested selects", None, "R300"),
]


def run(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    return wall * 1000, cpu * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=100_000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--relquery", default=os.path.join(HERE, "..", "build", "relquery"))
    ap.add_argument("--literal-limit", type=float, default=60.0)
    a = ap.parse_args()
    os.makedirs(DATA, exist_ok=True)
    rng = random.Random(7)
    body = tables(a.rows, rng)
    print("workload                          planned ms  (cpu ms)   literal ms  (cpu ms)  same")
    for name, queryfile, query in WORKLOADS:
        slug = "".join(c if c.isalnum() else "-" for c in name)
        input_path = os.path.join(DATA, slug + ".txt")
        args = []
        if query == "R300":
            q = "Emp"
            for _ in range(300):
                q = "select(%s, GTE(eid, '0'))" % q
            query = q
        with open(input_path, "w") as f:
            f.write((query or "-") + "\n\n" + body)
        if queryfile:
            qpath = os.path.join(DATA, slug + ".ra")
            with open(qpath, "w") as f:
                f.write(queryfile)
            args = ["--query=" + qpath]
        outs = {}
        figures = {}
        for mode in ("planned", "literal"):
            out = os.path.join(DATA, slug + "." + mode + ".out")
            cmd = [a.relquery, "--plan=" + mode] + args + [input_path, out]
            times = []
            for _ in range(a.rounds):
                try:
                    if mode == "literal":
                        subprocess.run(cmd, check=True, timeout=a.literal_limit,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    times.append(run(cmd))
                except (subprocess.TimeoutExpired, subprocess.CalledProcessError) as e:
                    times = None
                    figures[mode] = "timeout" if isinstance(e, subprocess.TimeoutExpired) else "fails"
                    break
                if mode == "literal":
                    break
            if times:
                figures[mode] = "%9.0f  (%7.0f)" % (statistics.median(t[0] for t in times),
                                                    statistics.median(t[1] for t in times))
                with open(out, "rb") as f:
                    outs[mode] = f.read()
        same = "-" if len(outs) < 2 else ("yes" if outs["planned"] == outs["literal"] else "NO")
        print("%-32s %20s %20s  %s" % (name, figures.get("planned"), figures.get("literal"), same))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
