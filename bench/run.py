#!/usr/bin/env python3
"""Benchmark runner: relquery against sqlite3 doing the same job and against
a baseline that only reads, splits and writes.

  python3 bench/run.py --tier medium|large|both

Steps: build relquery in Release (build-bench/), compile the baseline, make
sure sqlite3 is installed, check the sqlite3 pipeline (and relquery) on small
hand-made cases, generate the data (bench/data/, git-ignored), check that
relquery's output is byte-identical to sqlite3's on every workload, then time
relquery, sqlite3 and the baseline interleaved (A B C A B C ...) and print a
table per tier, plus relquery's growth from medium to large when both tiers
have been measured. See bench/README.md.
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
DATA = os.path.join(BENCH, "data")
BUILD = os.path.join(ROOT, "build-bench")
RELQUERY = os.path.join(BUILD, "relquery")
BASELINE = os.path.join(DATA, "baseline")
LAUNCH = os.path.join(DATA, "launch")

sys.path.insert(0, BENCH)
import gen  # noqa: E402
import selfcheck  # noqa: E402

TIERS = {"medium": 100_000, "large": 1_000_000}
DEFAULT_ROUNDS = {"medium": 9, "large": 5}
TITLES = {
    "W1": "W1 echo",
    "W2": "W2 select-project",
    "W3": "W3 set operations",
    "W4": "W4 product",
    "W5": "W5 thinning",
    "W6": "W6 small files",
    "W7a": "W7a 5000-union chain",
    "W7b": "W7b 5000 AND terms",
    "W8": "W8 100-table chain",
    "W8b": "W8b 1000-table chain",
    "W9": "W9 join",
}
MEM_BY_INPUT = ("W1", "W2", "W3", "W5", "W8", "W8b")
MEM_BY_OUTPUT = ("W4", "W9")
PROGS = ("relquery", "sqlite3", "duckdb", "baseline")
# Node.js and DuckDB start in about 0.1 s: 1,000 small files would time the start-up
# 9,000 times over, so DuckDB leaves W6 out.
DUCKDB_SKIPS = ("W6",)
NODE_DIR = os.path.join(DATA, "node")
DUCKDB_PACKAGE = "@duckdb/node-api@1.5.6-r.1"
DUCKDB_RUNNER = os.path.join(NODE_DIR, "duckdb_run.mjs")


def log(msg):
    print(msg, flush=True)


def sh(cmd, **kw):
    log("$ " + " ".join(cmd))
    subprocess.run(cmd, check=True, **kw)


# ---------------------------------------------------------------- setup


def build_relquery():
    sh(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", BUILD, "-j2", "--target", "relquery"], stdout=subprocess.DEVNULL)
    if not os.access(RELQUERY, os.X_OK):
        sys.exit("build-bench/relquery was not built")


def build_helpers():
    """The baseline, and the launcher that starts and measures every timed
    process (statically linked when the toolchain allows it)."""
    os.makedirs(DATA, exist_ok=True)
    for exe, src, static in ((BASELINE, "baseline.cpp", False), (LAUNCH, "launch.cpp", True)):
        src = os.path.join(BENCH, src)
        if os.path.exists(exe) and os.path.getmtime(exe) >= os.path.getmtime(src):
            continue
        cmd = ["g++", "-O2", "-o", exe, src]
        if static and subprocess.run(cmd + ["-static"], stderr=subprocess.DEVNULL).returncode == 0:
            continue
        sh(cmd)


def ensure_sqlite():
    if shutil.which("sqlite3"):
        return
    log("sqlite3 not found: installing it")
    if subprocess.run(["apt-get", "install", "-y", "sqlite3"]).returncode != 0:
        sh(["apt-get", "update"])
        sh(["apt-get", "install", "-y", "sqlite3"])


def ensure_duckdb():
    """DuckDB's Node.js package, installed once into bench/data/node (git-ignored);
    the job runner is copied next to it so that Node finds the package."""
    if not os.path.isdir(os.path.join(NODE_DIR, "node_modules", "@duckdb", "node-api")):
        if not shutil.which("npm"):
            log("npm not found: installing Node.js")
            sh(["apt-get", "install", "-y", "nodejs", "npm"])
        os.makedirs(NODE_DIR, exist_ok=True)
        sh(["npm", "install", "--no-audit", "--no-fund", "--prefix", NODE_DIR, DUCKDB_PACKAGE])
    shutil.copyfile(os.path.join(BENCH, "duckdb_run.mjs"), DUCKDB_RUNNER)


# ---------------------------------------------------------------- running


def out_name(prog):
    # sqlite.sql (written by gen.py) names its output out.sqlite.txt
    return {
        "relquery": "out.relquery.txt",
        "sqlite3": "out.sqlite.txt",
        "duckdb": "out.duckdb.txt",
        "baseline": "out.baseline.txt",
    }[prog]


def command(prog, d, out_size=None):
    if prog == "relquery":
        return [RELQUERY, "input.txt", out_name(prog)]
    if prog == "sqlite3":
        return ["sqlite3", "-batch", "-bail", ":memory:", ".read sqlite.sql"]
    if prog == "duckdb":
        return ["node", DUCKDB_RUNNER, "duckdb.sql"]
    return [BASELINE, "input.txt", out_name(prog), str(out_size)]


def launch(jobs, cpu=False):
    """Runs the jobs [(folder, argv)] one after another through the launcher;
    returns [(wall seconds, max resident set in KiB, exit status)], with the
    CPU seconds (user and system) as a fourth item when `cpu`."""
    path = os.path.join(DATA, "jobs.txt")
    with open(path, "w") as f:
        for d, argv in jobs:
            f.write("\t".join([d] + argv) + "\n")
    out = subprocess.run([LAUNCH, path], check=True, capture_output=True, text=True).stdout.split("\n")
    res = []
    for line in out[: len(jobs)]:
        ns, rss, rc, cpu_ns = line.split()
        res.append((int(ns) / 1e9, int(rss), int(rc)) + ((int(cpu_ns) / 1e9,) if cpu else ()))
    return res


def run_job(prog, dirs, sizes):
    """Runs prog on every folder of the job, one after another. Returns
    (total wall seconds, peak resident set in KiB over the runs)."""
    for d in dirs:
        out = os.path.join(d, out_name(prog))
        if os.path.exists(out):
            os.remove(out)
    res = launch([(d, command(prog, d, sizes.get(d))) for d in dirs])
    for d, (_, _, rc) in zip(dirs, res):
        if rc != 0:
            sys.exit("%s failed (exit %d) in %s; see stderr.txt there" % (prog, rc, d))
    return sum(r[0] for r in res), max(r[1] for r in res)


def first_difference(a_path, b_path):
    with open(a_path, "rb") as fa, open(b_path, "rb") as fb:
        a, b = fa.read(), fb.read()
    if a == b:
        return None
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else b"<end of file>"
        y = lb[i] if i < len(lb) else b"<end of file>"
        if x != y:
            return "line %d: %r, sqlite3 %r (sizes %d and %d bytes)" % (i + 1, x[:200], y[:200], len(a), len(b))
    return "sizes %d and %d bytes" % (len(a), len(b))


def spawn_floor(n=300):
    """Median wall time and peak resident set of starting /bin/true through
    the launcher, in ms and KiB."""
    res = launch([(DATA, ["/bin/true"])] * n)
    return statistics.median(r[0] for r in res) * 1000, statistics.median(r[1] for r in res)


# ---------------------------------------------------------------- one tier


def workload_dirs(tier_dir, fixed_dir, w):
    if w in gen.SIZED:
        return [os.path.join(tier_dir, w)]
    if w == "W6":
        base = os.path.join(fixed_dir, "W6")
        return [os.path.join(base, f) for f in sorted(os.listdir(base)) if f.startswith("f")]
    return [os.path.join(fixed_dir, w)]


def run_tier(tier, rows, rounds, workloads, files, with_relquery, with_duckdb):
    tier_dir = os.path.join(DATA, tier)
    fixed_dir = os.path.join(DATA, "fixed-%d" % files)
    gen.generate(tier_dir, rows, 1, [w for w in workloads if w in gen.SIZED], files)
    gen.generate(fixed_dir, 0, 1, [w for w in workloads if w in gen.FIXED], files)
    all_progs = [p for p in PROGS if (with_relquery or p != "relquery") and (with_duckdb or p != "duckdb")]
    load_before = os.getloadavg()[0]

    results = {"tier": tier, "rows": rows, "rounds": rounds, "workloads": {}}
    for w in workloads:
        dirs = workload_dirs(tier_dir, fixed_dir, w)
        progs = [p for p in all_progs if p != "duckdb" or w not in DUCKDB_SKIPS]
        log("%s: checking output (%d file%s)" % (w, len(dirs), "s" if len(dirs) > 1 else ""))
        run_job("sqlite3", dirs, {})
        ref = "sqlite3"
        failed = None
        for p in progs:
            if p in ("sqlite3", "baseline"):
                continue
            run_job(p, dirs, {})
            ref = "relquery" if with_relquery else p
            for d in dirs:
                diff = first_difference(os.path.join(d, out_name(p)), os.path.join(d, out_name("sqlite3")))
                if diff:
                    failed = "%s: %s: %s" % (p, os.path.relpath(d, ROOT), diff)
                    break
            if failed:
                break
        if failed:
            log("  OUTPUT DIFFERS, not timed: " + failed)
            results["workloads"][w] = {"failed": failed}
            continue
        log("  outputs identical: " + ", ".join(p for p in progs if p != "baseline"))
        sizes = {d: os.path.getsize(os.path.join(d, out_name(ref))) for d in dirs}
        in_bytes = sum(os.path.getsize(os.path.join(d, "input.txt")) for d in dirs)
        out_bytes = sum(sizes.values())
        times = {p: [] for p in progs}
        rss = {p: [] for p in progs}
        for r in range(rounds):
            for p in progs:
                t, m = run_job(p, dirs, sizes)
                times[p].append(t)
                rss[p].append(m)
            log(
                "  round %d: " % (r + 1)
                + "  ".join("%s %.1f ms" % (p, times[p][-1] * 1000) for p in progs)
            )
        results["workloads"][w] = {
            "files": len(dirs),
            "input_bytes": in_bytes,
            "output_bytes": out_bytes,
            "times": times,
            "rss_kib": rss,
        }
    results["spawn_floor_ms"] = spawn_floor()
    results["loadavg"] = [load_before, os.getloadavg()[0]]
    with open(os.path.join(DATA, "results-%s.json" % tier), "w") as f:
        json.dump(results, f, indent=1)
    return results


# ---------------------------------------------------------------- report


def fmt_ms(x):
    return "%.1f" % x if x < 1000 else "%.0f" % x


def paired(times, a, b):
    return statistics.median(x / y for x, y in zip(times[a], times[b]))


def print_table(res):
    rows = res["rows"]
    log("")
    log(
        "Tier %s: N = %d rows, %d interleaved rounds, medians; "
        "W6 in ms per file, W7 in ms per query; memory = peak resident set"
        % (res["tier"], rows, res["rounds"])
    )
    head = (
        "%-21s %10s %10s %10s %10s %9s %8s %8s %8s %8s %8s %8s %9s %9s %10s"
        % ("workload", "relquery", "sqlite3", "duckdb", "baseline", "rq/sqlite", "dk/rq", "rq/base",
           "rq MiB", "sq MiB", "dk MiB", "base MiB", "in MiB", "out MiB", "rq mem/sz")
    )
    log(head)
    log("-" * len(head))
    for w, r in res["workloads"].items():
        if "failed" in r:
            log("%-21s OUTPUT DIFFERS from sqlite3: %s" % (TITLES[w], r["failed"]))
            continue
        t = r["times"]
        n = r["files"]
        med = {p: statistics.median(v) * 1000 / n for p, v in t.items()}
        mem = {p: statistics.median(v) / 1024 for p, v in r["rss_kib"].items()}

        def col(p, d):
            return d.get(p)

        rq = "relquery" in t
        ratio_sq = "%.3f" % paired(t, "relquery", "sqlite3") if rq else "-"
        ratio_bl = "%.2f" % paired(t, "relquery", "baseline") if rq else "-"
        dk = "duckdb" in t
        ratio_dk = "%.2f" % paired(t, "duckdb", "relquery") if rq and dk else "-"
        memsz = "-"
        if rq and w in MEM_BY_INPUT:
            memsz = "%.2f in" % (mem["relquery"] * 1024 * 1024 / r["input_bytes"])
        elif rq and w in MEM_BY_OUTPUT:
            memsz = "%.2f out" % (mem["relquery"] * 1024 * 1024 / r["output_bytes"])
        log(
            "%-21s %10s %10s %10s %10s %9s %8s %8s %8s %8.1f %8s %8.1f %9.1f %9.1f %10s"
            % (
                TITLES[w],
                fmt_ms(med["relquery"]) if rq else "-",
                fmt_ms(med["sqlite3"]),
                fmt_ms(med["duckdb"]) if dk else "-",
                fmt_ms(med["baseline"]),
                ratio_sq,
                ratio_dk,
                ratio_bl,
                "%.1f" % mem["relquery"] if rq else "-",
                mem["sqlite3"],
                "%.1f" % mem["duckdb"] if dk else "-",
                mem["baseline"],
                r["input_bytes"] / 2**20,
                r["output_bytes"] / 2**20,
                memsz,
            )
        )
    log("(1-minute load average %.2f before the tier, %.2f after it)" % tuple(res["loadavg"]))
    ms, kib = res["spawn_floor_ms"]
    log("(starting /bin/true the same way takes %.2f ms and shows %.1f MiB peak: included in every figure)" % (ms, kib / 1024))


def print_growth(med, big):
    log("")
    log("relquery growth from tier %s (N = %d) to tier %s (N = %d): large / medium" %
        (med["tier"], med["rows"], big["tier"], big["rows"]))
    head = "%-21s %8s %8s %9s %10s %9s %12s %12s" % (
        "workload", "size x", "time x", "memory x", "time/size", "mem/size", "rq ms med", "rq ms large")
    log(head)
    log("-" * len(head))
    for w in gen.SIZED:
        a, b = med["workloads"].get(w), big["workloads"].get(w)
        if not a or not b or "failed" in a or "failed" in b or "relquery" not in a["times"]:
            continue
        size_key = "output_bytes" if w in MEM_BY_OUTPUT else "input_bytes"
        sx = b[size_key] / a[size_key]
        tx = statistics.median(b["times"]["relquery"]) / statistics.median(a["times"]["relquery"])
        mx = statistics.median(b["rss_kib"]["relquery"]) / statistics.median(a["rss_kib"]["relquery"])
        log("%-21s %8.2f %8.2f %9.2f %10.2f %9.2f %12s %12s" % (
            TITLES[w], sx, tx, mx, tx / sx, mx / sx,
            fmt_ms(statistics.median(a["times"]["relquery"]) * 1000),
            fmt_ms(statistics.median(b["times"]["relquery"]) * 1000)))
    log("(size x: growth of the input file, or of the output file for W4; linear growth gives time/size and mem/size near 1)")


def machine_line():
    cpu = platform.processor() or ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    sq = subprocess.run(["sqlite3", "--version"], capture_output=True, text=True).stdout.split(" ")[0]
    rev = subprocess.run(["git", "describe", "--always", "--dirty"], cwd=ROOT, capture_output=True, text=True).stdout.strip()
    dk = DUCKDB_PACKAGE.rsplit("@", 1)[1] if os.path.isdir(NODE_DIR) else "-"
    node = subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip() if shutil.which("node") else "-"
    return "machine: %s, %d CPUs, %s; sqlite3 %s; DuckDB (Node.js package) %s on Node.js %s; relquery source %s" % (
        cpu, os.cpu_count(), platform.platform(), sq, dk, node, rev or "unknown")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tier", choices=["medium", "large", "both"], default="medium")
    ap.add_argument("--rows", type=int, help="quick trial: one tier of this many rows instead of --tier")
    ap.add_argument("--rounds", type=int, help="timed rounds (default: 9 medium, 5 large)")
    ap.add_argument("--only", default=",".join(gen.SIZED + gen.FIXED), help="workloads, e.g. W1,W4,W7a")
    ap.add_argument("--files", type=int, default=1000, help="number of W6 files (default 1000)")
    ap.add_argument("--no-relquery", action="store_true", help="skip relquery (check the other two only)")
    ap.add_argument("--no-build", action="store_true", help="use build-bench/relquery as it is")
    ap.add_argument("--no-duckdb", action="store_true", help="leave DuckDB out")
    ap.add_argument("--relquery", help="time this relquery binary instead of building one")
    a = ap.parse_args()
    workloads = [w for w in gen.SIZED + gen.FIXED if w in a.only.split(",")]

    global RELQUERY
    with_rq = not a.no_relquery
    if a.relquery:
        RELQUERY = os.path.abspath(a.relquery)
    elif with_rq and not a.no_build:
        build_relquery()
    build_helpers()
    ensure_sqlite()
    with_dk = not a.no_duckdb
    if with_dk:
        ensure_duckdb()
    log(machine_line())
    if with_rq:
        log("relquery binary: %s" % os.path.relpath(RELQUERY, ROOT))

    log("self-check of the sqlite3 pipeline%s on hand-made cases:" % (" and relquery" if with_rq else ""))
    fails = selfcheck.run_cases(
        os.path.join(DATA, "selfcheck"), RELQUERY if with_rq else None, duckdb=command("duckdb", None)[:2] if with_dk else None
    )
    for f in fails:
        log(f)
    if any("(sqlite3)" in f or "(duckdb)" in f for f in fails):
        sys.exit("the sqlite3 or DuckDB pipeline failed its self-check")

    if a.rows:
        tiers = [("rows%d" % a.rows, a.rows)]
    elif a.tier == "both":
        tiers = [("medium", TIERS["medium"]), ("large", TIERS["large"])]
    else:
        tiers = [(a.tier, TIERS[a.tier])]

    done = []
    for tier, rows in tiers:
        rounds = a.rounds or DEFAULT_ROUNDS.get(tier, 5)
        done.append(run_tier(tier, rows, rounds, workloads, a.files, with_rq, with_dk))
    for res in done:
        print_table(res)
    if with_rq and not a.rows:
        stored = {}
        for t in ("medium", "large"):
            p = os.path.join(DATA, "results-%s.json" % t)
            if os.path.exists(p):
                with open(p) as f:
                    stored[t] = json.load(f)
        if len(stored) == 2:
            print_growth(stored["medium"], stored["large"])
    if fails:
        log("")
        log("relquery failed %d hand-made case(s); see above" % len(fails))
    if fails or any("failed" in r for res in done for r in res["workloads"].values()):
        sys.exit(1)


if __name__ == "__main__":
    main()
