"""Times relquery check: counterexamples on course tables of 1,000 rows, and a batch of
1,000 submissions over 10 exercises.

    python3 bench/check.py [--relquery build/relquery]

Part 1 checks mutants of one reference (a comparison changed, a condition dropped, union
and minus swapped) over 300 students and 700 grades, and prints the median size of the
counterexamples, how many were proven the smallest, and the median and slowest time of a
check. Part 2 makes 10 exercises over the same tables and 1,000 submissions, each answer
right or one of the mutants, over 30 students and 70 grades (a course's test database), and
times `relquery check --manifest` on two jobs."""
import argparse
import os
import random
import re
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

REFERENCES = [
    "project(select(product(Students, rename(Grades, G(course,grade,gsid))), "
    "AND(EQ(sid, gsid), GTE(grade, '4'))), name, course)",
    "minus(project(Students, sid), project(select(Grades, LT(grade, '3')), sid))",
    "union(project(select(Students, EQ(year, '2')), name), "
    "project(select(Students, GT(sid, '25')), name))",
    "project(select(Grades, OR(EQ(course, 'DB'), NOT(GTE(grade, '4')))), course, grade)",
    "project(select(product(Students, rename(Grades, G(course,grade,gsid))), "
    "AND(EQ(sid, gsid), EQ(course, 'OS'))), name)",
]


def database(path, seed=5, students=300, grades=700):
    rng = random.Random(seed)
    names = ["Ada", "Brian", "Chen", "Dana", "Eve", "Finn", "Gus", "Hana", "Ivo", "Jun"]
    lines = ["ignored", "", "Students(name char(20), sid int, year int)"]
    lines += [f"'{rng.choice(names)}{i}',{i},{rng.randint(1, 4)}" for i in range(students)]
    lines += ["", "Grades(course char(10), grade int, sid int)"]
    lines += [f"'{rng.choice(['DB', 'OS', 'AI', 'PL', 'NW'])}',{rng.randint(1, 5)},"
              f"{rng.randint(0, students - 1)}" for _ in range(grades)]
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")


def mutants(query):
    swaps = [("GTE(", "GT("), ("LT(", "LTE("), ("EQ(", "NEQ("), ("union(", "minus("),
             ("minus(", "union("), ("'4'", "'3'"), ("OR(", "AND("), ("AND(", "OR(")]
    made = []
    for old, new in swaps:
        for match in re.finditer(re.escape(old), query):
            if old == "EQ(" and match.start() > 0 and query[match.start() - 1] in "NGLT":
                continue
            made.append(query[:match.start()] + new + query[match.end():])
    return made


def counterexamples(relquery, work):
    tables = os.path.join(work, "big.txt")
    database(tables)
    sizes, seconds, proven = [], [], 0
    for reference in REFERENCES:
        for mutant in mutants(reference):
            start = time.perf_counter()
            done = subprocess.run([relquery, "check", reference, mutant, tables],
                                  capture_output=True, text=True)
            seconds.append(time.perf_counter() - start)
            found = re.search(r"counterexample: (\d+) rows?", done.stdout)
            if found:
                sizes.append(int(found.group(1)))
                proven += "the smallest" in done.stdout
    print(f"counterexamples on 1,000 rows: {len(sizes)} of {len(seconds)} checks; "
          f"median {statistics.median(sizes)} rows, most {max(sizes)}; "
          f"{proven} proven the smallest")
    print(f"time of a check: median {statistics.median(seconds):.3f} s, "
          f"slowest {max(seconds):.3f} s")


def batch(relquery, work, submissions=1000, exercises=10):
    course = os.path.join(work, "course")
    os.makedirs(course)
    database(os.path.join(course, "tables.txt"), seed=7, students=30, grades=70)
    rng = random.Random(3)
    queries = [REFERENCES[i % len(REFERENCES)] for i in range(exercises)]
    with open(os.path.join(course, "manifest.txt"), "w") as manifest:
        for i, query in enumerate(queries):
            with open(os.path.join(course, f"e{i}.ra"), "w") as file:
                file.write(query + "\n")
            manifest.write(f"e{i} 1 e{i}.ra tables.txt\n")
    folder = os.path.join(work, "submissions")
    for s in range(submissions):
        mine = os.path.join(folder, f"s{s:04}")
        os.makedirs(mine)
        for i, query in enumerate(queries):
            answer = query if rng.random() < 0.6 else rng.choice(mutants(query))
            with open(os.path.join(mine, f"e{i}.ra"), "w") as file:
                file.write(answer + "\n")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([relquery, "check", "--manifest=" + os.path.join(course, "manifest.txt"),
                    folder, "--json=" + os.path.join(work, "results.json")],
                   check=True, capture_output=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(f"{submissions} submissions x {exercises} exercises: {wall:.1f} s on two jobs, "
          f"{cpu:.1f} s of processor time (load average {os.getloadavg()[0]:.1f})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--relquery", default="build/relquery")
    args = parser.parse_args()
    work = tempfile.mkdtemp()
    try:
        counterexamples(os.path.abspath(args.relquery), work)
        batch(os.path.abspath(args.relquery), work)
    finally:
        shutil.rmtree(work)


main()
