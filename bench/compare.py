#!/usr/bin/env python3
"""Paired comparison of two relquery binaries on the benchmark's workloads.

  python3 bench/compare.py --before OLD/relquery --after NEW/relquery

Generates the medium tier's inputs into bench/data/ when they are missing (the
same seeded files as run.py), runs both binaries once on every workload and
checks that their output files are byte-identical, then times them in pairs
(before, after, before, after, ...) and prints, per workload, the median time
of each binary and the median of the paired ratios after / before as a
percentage difference, and the same for the CPU time (user and system, both
threads). A workload whose outputs differ is reported with the
first differing line and not timed. See bench/README.md.
"""

import argparse
import os
import statistics
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
import gen  # noqa: E402
import run  # noqa: E402

SIDES = ("before", "after")


def out_name(side):
    return "out.%s.txt" % side


def run_side(binary, side, dirs):
    """Runs one binary on every folder of a workload, one after another.
    Returns the total wall seconds and the total CPU seconds."""
    for d in dirs:
        out = os.path.join(d, out_name(side))
        if os.path.exists(out):
            os.remove(out)
    res = run.launch([(d, [binary, "input.txt", out_name(side)]) for d in dirs], cpu=True)
    for d, (_, _, rc, _) in zip(dirs, res):
        if rc != 0:
            sys.exit("%s binary failed (exit %d) in %s; see stderr.txt there" % (side, rc, d))
    return sum(r[0] for r in res), sum(r[3] for r in res)


def first_difference(dirs):
    """None when every folder's two output files are byte-identical, else
    where the first difference is."""
    for d in dirs:
        with open(os.path.join(d, out_name("before")), "rb") as f:
            a = f.read()
        with open(os.path.join(d, out_name("after")), "rb") as f:
            b = f.read()
        if a == b:
            continue
        la, lb = a.split(b"\n"), b.split(b"\n")
        for i in range(max(len(la), len(lb))):
            x = la[i] if i < len(la) else b"<end of file>"
            y = lb[i] if i < len(lb) else b"<end of file>"
            if x != y:
                return "%s line %d: before %r, after %r" % (os.path.relpath(d, BENCH), i + 1, x[:200], y[:200])
    return None


def percent(ratio):
    return "%+.1f%%" % ((ratio - 1) * 100)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--before", required=True, help="the relquery binary to compare against")
    ap.add_argument("--after", required=True, help="the relquery binary being measured")
    ap.add_argument("--rounds", type=int, default=11, help="timed pairs per workload (default 11)")
    ap.add_argument("--only", default=",".join(gen.SIZED + gen.FIXED), help="workloads, e.g. W2,W6")
    ap.add_argument("--rows", type=int, default=run.TIERS["medium"], help="rows of the sized workloads")
    ap.add_argument("--files", type=int, default=1000, help="number of W6 files (default 1000)")
    ap.add_argument("--swap", action="store_true",
                    help="run every other pair after first, so that a gain or loss of the second run of a pair cancels out")
    a = ap.parse_args()
    binaries = {"before": os.path.abspath(a.before), "after": os.path.abspath(a.after)}
    for side, path in binaries.items():
        if not os.access(path, os.X_OK):
            sys.exit("--%s: %s is not an executable file" % (side, path))
    if a.rounds < 1:
        sys.exit("--rounds must be at least 1")
    chosen = a.only.split(",")
    unknown = [w for w in chosen if w not in gen.SIZED + gen.FIXED]
    if unknown:
        sys.exit("unknown workload(s): " + ", ".join(unknown))
    workloads = [w for w in gen.SIZED + gen.FIXED if w in chosen]

    run.build_helpers()
    # The same folders as run.py's, so that either reuses the other's inputs.
    tier = next((t for t, n in run.TIERS.items() if n == a.rows), "rows%d" % a.rows)
    tier_dir = os.path.join(run.DATA, tier)
    fixed_dir = os.path.join(run.DATA, "fixed-%d" % a.files)
    gen.generate(tier_dir, a.rows, 1, [w for w in workloads if w in gen.SIZED], a.files)
    gen.generate(fixed_dir, 0, 1, [w for w in workloads if w in gen.FIXED], a.files)
    for side in SIDES:
        run.log("%-6s %s" % (side, binaries[side]))

    load_before = os.getloadavg()
    results = {}
    for w in workloads:
        dirs = run.workload_dirs(tier_dir, fixed_dir, w)
        for side in SIDES:
            run_side(binaries[side], side, dirs)
        diff = first_difference(dirs)
        if diff:
            run.log("%s: OUTPUT DIFFERS, not timed: %s" % (w, diff))
            results[w] = diff
            continue
        times = {side: [] for side in SIDES}
        cpu = {side: [] for side in SIDES}
        for i in range(a.rounds):
            for side in SIDES[::-1] if a.swap and i % 2 else SIDES:
                wall, busy = run_side(binaries[side], side, dirs)
                times[side].append(wall / len(dirs))
                cpu[side].append(busy / len(dirs))
        ratios = sorted(x / y for x, y in zip(times["after"], times["before"]))
        cpu_ratios = sorted(x / y for x, y in zip(cpu["after"], cpu["before"]))
        results[w] = (times, ratios, cpu, cpu_ratios)
        run.log(
            "%s: outputs identical; before %.1f ms, after %.1f ms, after/before %s"
            % (w, statistics.median(times["before"]) * 1000, statistics.median(times["after"]) * 1000,
               percent(statistics.median(ratios)))
        )
    load_after = os.getloadavg()

    run.log("")
    run.log("%d rows, %d pairs per workload; medians in ms (W6 per file); "
            "change = median of the paired ratios after / before" % (a.rows, a.rounds))
    head = "%-21s %10s %10s %9s %19s %10s %10s %9s" % (
        "workload", "before", "after", "change", "pairs' range", "cpu before", "cpu after", "cpu chg")
    run.log(head)
    run.log("-" * len(head))
    for w, r in results.items():
        if isinstance(r, str):
            run.log("%-21s OUTPUT DIFFERS: %s" % (run.TITLES[w], r))
            continue
        times, ratios, cpu, cpu_ratios = r
        run.log(
            "%-21s %10s %10s %9s %19s %10s %10s %9s"
            % (run.TITLES[w], run.fmt_ms(statistics.median(times["before"]) * 1000),
               run.fmt_ms(statistics.median(times["after"]) * 1000), percent(statistics.median(ratios)),
               "%s .. %s" % (percent(ratios[0]), percent(ratios[-1])),
               run.fmt_ms(statistics.median(cpu["before"]) * 1000),
               run.fmt_ms(statistics.median(cpu["after"]) * 1000), percent(statistics.median(cpu_ratios)))
        )
    run.log("(load average over 1, 5, 15 minutes: %.2f %.2f %.2f before, %.2f %.2f %.2f after)"
            % (tuple(load_before) + tuple(load_after)))
    if any(isinstance(r, str) for r in results.values()):
        sys.exit(1)


if __name__ == "__main__":
    main()
