#!/usr/bin/env python3
"""Runs relquery's --sql scripts through a database engine and compares what the engine
gives with relquery's own result block, byte for byte.

  sqlcheck.py --relquery BIN --engine sqlite|duckdb|postgres CHECK [options]
  sqlcheck.py setup-duckdb FOLDER

CHECK is one of
  cases DIR       every end-to-end case under DIR without an args file: a case that
                  succeeds must give the same rows through the engine; a case that fails
                  must fail with --sql too, with the same status and messages and no file
  queryfiles DIR  every query file of DIR over DIR's one input file: its readable script
                  gives the same set of rows, with the file's statement names and words;
                  with --textbook BOOKS, BOOKS/NN-name.sql (a textbook's query for NN-name.ra)
                  gives them too, and the readable script is at most 1.5 times its length
  random          --count queries over generated tables (seeded by --seed)
  hostile         names and values made to break out of the SQL: afterwards the engine
                  must hold exactly the expected tables, columns and rows

Engines: sqlite runs the sqlite3 shell; duckdb runs Node.js with @duckdb/node-api from
--duckdb-dir (the check is skipped when that holds no install); postgres runs psql against
the server named by PGHOST/PGPORT (skipped when neither is set), each script in a schema
of its own that is dropped afterwards.

Exit status: 0 passed, 1 failed, 77 skipped (CTest's SKIP_RETURN_CODE).
"""

import argparse
import csv
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


class Failure(Exception):
    pass


def qident(name):
    return b'"' + name.replace(b'"', b'""') + b'"'


# ------------------------------------------------------------------ relquery


def run_relquery(binary, input_bytes, workdir, args=(), cwd=None):
    """Runs relquery on the input, in `cwd` when given; returns (status, stdout, stderr, output
    file or None)."""
    inpath = os.path.join(workdir, "input.txt")
    outpath = os.path.join(workdir, "output.txt")
    with open(inpath, "wb") as f:
        f.write(input_bytes)
    if os.path.exists(outpath):
        os.remove(outpath)
    done = subprocess.run([binary, *args, inpath, outpath], capture_output=True, stdin=subprocess.DEVNULL, cwd=cwd)
    output = None
    if os.path.exists(outpath):
        with open(outpath, "rb") as f:
            output = f.read()
    return done.returncode, done.stdout, done.stderr, output


def result_block(output, rows):
    """The last table block of an output file: its header line and value lines."""
    lines = output.split(b"\n")
    # The file ends with the block's empty line and a line feed after it.
    if len(lines) < rows + 3 or lines[-1] != b"" or lines[-2] != b"":
        raise Failure("relquery's output does not end in a block of %d rows" % rows)
    return lines[-(rows + 3)], lines[-(rows + 2):-2]


def split_header(header, names):
    """The table name and the type texts of a header line whose column names are `names`,
    read from the right: a type holds no blank or comma, a column name no comma."""
    if not header.endswith(b")"):
        raise Failure("header %r does not end with )" % header)
    end = len(header) - 1
    types = []
    for i in range(len(names) - 1, -1, -1):
        blank = header.rfind(b" ", 0, end)
        if blank < 0:
            raise Failure("header %r has no column %r" % (header, names[i]))
        types.append(header[blank + 1:end])
        start = blank - len(names[i])
        if start < 0 or header[start:blank] != names[i]:
            raise Failure("the engine's column %d is %r; relquery's header is %r" % (i + 1, names[i], header))
        sep = b"(" if i == 0 else b", "
        if header[start - len(sep):start] != sep:
            raise Failure("the engine's columns %r do not match relquery's header %r" % (names, header))
        end = start - len(sep)
    return header[:end], list(reversed(types))


def compare(output, names, rows, as_set=False):
    """Formats the engine's rows as relquery prints a table and compares them with the last
    block of relquery's output; as sets when `as_set` (the readable form keeps no order).
    `names` may be None when the engine shows no names."""
    header, lines = result_block(output, len(rows))
    if names is None:
        if rows:
            raise Failure("the engine gave rows without column names")
        return
    table, types = split_header(header, names)
    rebuilt = table + b"(" + b", ".join(n + b" " + t for n, t in zip(names, types)) + b")"
    if rebuilt != header:
        raise Failure("header %r, engine's columns give %r" % (header, rebuilt))
    texts = []
    for k, row in enumerate(rows):
        if len(row) != len(names):
            raise Failure("row %d has %d values for %d columns" % (k + 1, len(row), len(names)))
        texts.append(b",".join(v if b"int" in t else b"'" + v + b"'" for v, t in zip(row, types)))
    if as_set:
        texts, lines = sorted(texts), sorted(lines)
    for k, text in enumerate(texts):
        if text != lines[k]:
            raise Failure("row %d: relquery %r, engine %r" % (k + 1, lines[k], text))


# ------------------------------------------------------------------ engines


def parse_quote_mode(data):
    """The sqlite3 shell's quote mode: every text in single quotes with quotes doubled,
    values separated by commas, rows ended by a line feed."""
    rows, row, i = [], [], 0
    while i < len(data):
        c = data[i:i + 1]
        if c == b"'":
            j, value = i + 1, bytearray()
            while True:
                k = data.index(b"'", j)
                value += data[j:k]
                if data[k + 1:k + 2] == b"'":
                    value += b"'"
                    j = k + 2
                    continue
                i = k + 1
                break
            row.append(bytes(value))
        else:
            k = min(x for x in (data.find(b",", i), data.find(b"\n", i), len(data)) if x >= 0)
            row.append(data[i:k])
            i = k
        sep = data[i:i + 1]
        i += 1
        if sep == b"\n":
            rows.append(row)
            row = []
        elif sep != b",":
            raise Failure("cannot read the shell's output at byte %d" % i)
    return rows


class Sqlite:
    name = "sqlite"
    cwd = None  # where the engine runs, which a relative path of a script is read from

    def __init__(self, args):
        if not shutil.which("sqlite3"):
            raise Failure("the sqlite3 shell is not installed")

    def shell(self, script, db=":memory:"):
        done = subprocess.run(["sqlite3", "-bail", "-quote", "-header", db], input=script, capture_output=True,
                              cwd=self.cwd)
        if done.returncode != 0 or done.stderr:
            raise Failure("sqlite3 failed (%d): %s" % (done.returncode, done.stderr.decode(errors="replace")))
        return parse_quote_mode(done.stdout)

    def run_many(self, scripts):
        out = []
        for script in scripts:
            if isinstance(script, tuple):
                # The tables from the full script in a file, then the query alone over them.
                with tempfile.TemporaryDirectory() as tmp:
                    db = os.path.join(tmp, "tables.db")
                    self.shell(script[0], db)
                    rows = self.shell(script[1], db)
            else:
                rows = self.shell(script)
            # The shell writes the names only before a first row.
            out.append((rows[0], rows[1:]) if rows else (None, []))
        return out

    def inspect(self, script, tables):
        """Runs the script into a database file; returns its tables, each table's columns and
        its rows in hex."""
        with tempfile.TemporaryDirectory() as tmp:
            db = os.path.join(tmp, "check.db")
            self.shell(script, db)
            found = {}
            names = [r[0] for r in self.shell(b"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;", db)[1:]]
            for name in names:
                cols = [r[1] for r in self.shell(b"SELECT * FROM pragma_table_info(" + qliteral(name) + b");", db)[1:]]
                query = (b"SELECT " + b", ".join(b"hex(" + qident(c) + b")" for c in cols) + b" FROM " + qident(name)
                         + b" ORDER BY " + qident(cols[0]) + b";")
                rows = [[bytes.fromhex(v.decode()) for v in r] for r in self.shell(query, db)[1:]]
                found[name] = (cols, rows)
            return found


def joined(script):
    """A full script and a query to run after it, as one script whose last result is the
    query's."""
    return script[0] + script[1] if isinstance(script, tuple) else script


def qliteral(text):
    return b"'" + text.replace(b"'", b"''") + b"'"


class Duckdb:
    name = "duckdb"
    cwd = None

    def __init__(self, args):
        self.dir = args.duckdb_dir
        module = os.path.join(self.dir or "", "node_modules", "@duckdb", "node-api")
        if not self.dir or not os.path.isdir(module) or not shutil.which("node"):
            raise Skipped("DuckDB check skipped: @duckdb/node-api is not installed in the build tree "
                          "(the test setup could not install it with npm)")

    def node(self, jobs):
        env = dict(os.environ, DUCKDB_NODE_DIR=os.path.abspath(self.dir))
        payload = json.dumps([{"script": j[0].decode(), "after": [a.decode() for a in j[1]]} for j in jobs])
        done = subprocess.run(["node", os.path.join(HERE, "duckrun.mjs")], input=payload.encode(),
                              capture_output=True, env=env, cwd=self.cwd or self.dir)
        if done.returncode != 0:
            raise Failure("node failed: " + done.stderr.decode(errors="replace"))
        return json.loads(done.stdout)

    @staticmethod
    def result(r):
        if "error" in r:
            raise Failure("DuckDB: " + r["error"])
        enc = lambda v: v.encode()
        return [enc(c) for c in r["columns"]], [[enc(v) for v in row] for row in r["rows"]]

    def run_many(self, scripts):
        scripts = [joined(s) for s in scripts]
        return [self.result(r[0]) for r in self.node([(s, []) for s in scripts])]

    def inspect(self, script, tables):
        listing = b"SELECT table_name FROM information_schema.tables ORDER BY table_name"
        first = self.node([(script, [listing])])[0]
        self.result(first[0])
        names = [row[0] for row in self.result(first[1])[1]]
        after = []
        for name in names:
            after.append(b"SELECT * FROM " + qident(name) + b" ORDER BY 1")
        res = self.node([(script, after)])[0]
        found = {}
        for name, r in zip(names, res[1:]):
            cols, rows = self.result(r)
            found[name] = (cols, rows)
        return found


class Postgres:
    name = "postgres"
    cwd = None

    def __init__(self, args):
        if not (os.environ.get("PGHOST") or os.environ.get("PGPORT")):
            raise Skipped("PostgreSQL check skipped: no server given (set PGHOST and PGPORT)")
        if not shutil.which("psql"):
            raise Failure("PGHOST/PGPORT are set but psql is not installed")
        self.schema = "relquery_check_%d" % os.getpid()

    def psql(self, *args, script=None):
        cmd = ["psql", "-X", "-q", "--csv", "-v", "ON_ERROR_STOP=1", *args]
        done = subprocess.run(cmd, input=script, capture_output=True, cwd=self.cwd)
        if done.returncode != 0:
            raise Failure("psql failed: " + done.stderr.decode(errors="replace"))
        return done.stdout

    def run_in_schema(self, script, after=()):
        """Runs the script in a new schema, then the queries in `after`; each output."""
        schema = self.schema
        try:
            self.psql("-c", "CREATE SCHEMA %s" % schema)
            prefix = ("SET search_path TO %s;\n" % schema).encode()
            outs = [self.psql("-f", "-", script=prefix + script)]
            for query in after:
                outs.append(self.psql("-f", "-", script=prefix + query + b";"))
            return outs
        finally:
            self.psql("-c", "DROP SCHEMA IF EXISTS %s CASCADE" % schema)

    @staticmethod
    def parse_csv(data):
        rows = list(csv.reader(io.StringIO(data.decode(), newline="")))
        enc = [[v.encode() for v in row] for row in rows]
        # psql writes a row of one empty text as an empty line.
        return enc[0], [row if row else [b""] for row in enc[1:]]

    def transactions(self, script):
        """How many transactions the script made or dropped tables in: an event trigger logs
        the transaction of every such statement of this session."""
        tag = "%s_log" % self.schema
        setup = ("CREATE FUNCTION %s() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "IF current_setting('relquery_check.log', true) = 'on' THEN "
                 "INSERT INTO pg_temp.ddl_log VALUES (txid_current()); END IF; END $$;\n"
                 "CREATE EVENT TRIGGER %s ON ddl_command_end EXECUTE FUNCTION %s();\n" % (tag, tag, tag))
        self.psql("-c", setup)
        try:
            batch = ("CREATE TEMP TABLE ddl_log (tx bigint);\nSET relquery_check.log = 'on';\n\\o /dev/null\n"
                     .encode() + script + b"\n\\o\nSELECT count(DISTINCT tx) FROM pg_temp.ddl_log;\n")
            out = self.run_in_schema(batch)[0]
            return int(self.parse_csv(out)[1][0][0])
        finally:
            self.psql("-c", "DROP EVENT TRIGGER %s; DROP FUNCTION %s();" % (tag, tag))

    def run_many(self, scripts):
        """All scripts in one session, each in a schema of its own, their outputs parted by a
        line that no CSV row of theirs holds."""
        # The output of a full script that only sets up tables is not wanted.
        scripts = [b"\\o /dev/null\n" + s[0] + b"\n\\o\n" + s[1] if isinstance(s, tuple) else s for s in scripts]
        marker = "-- end of script %d --" % random.getrandbits(64)
        batch = b""
        for i, script in enumerate(scripts):
            schema = "%s_%d" % (self.schema, i)
            batch += ("DROP SCHEMA IF EXISTS %s CASCADE;\nCREATE SCHEMA %s;\nSET search_path TO %s;\n"
                      % (schema, schema, schema)).encode()
            batch += script
            batch += ("\n\\echo '%s'\nRESET search_path;\nDROP SCHEMA %s CASCADE;\n" % (marker, schema)).encode()
        try:
            out = self.psql("-f", "-", script=batch)
        except Failure:
            if len(scripts) == 1:
                raise
            return [self.run_many([s])[0] for s in scripts]
        parts = out.decode().split(marker + "\n")
        return [self.parse_csv(p.encode()) for p in parts[:len(scripts)]]

    def inspect(self, script, tables):
        listing = ("SELECT table_name FROM information_schema.tables WHERE table_schema = '%s' "
                   "ORDER BY table_name" % self.schema).encode()
        names = [r[0] for r in self.parse_csv(self.run_in_schema(script, [listing])[1])[1]]
        after = [b"SELECT * FROM " + qident(n) + b" ORDER BY 1" for n in names]
        outs = self.run_in_schema(script, after)[1:]
        return {n: self.parse_csv(o) for n, o in zip(names, outs)}


class Skipped(Exception):
    pass


ENGINES = {"sqlite": Sqlite, "duckdb": Duckdb, "postgres": Postgres}


# ------------------------------------------------------------------ checks


def check_inputs(binary, engine, inputs, workdir, label, data_every=3, readable=True):
    """Runs every input normally and with --sql; every `data_every`-th that succeeds also with
    --sql-data; in the readable form too when `readable`. Returns (passed, failures)."""
    scripts, pending, failures, refused, good = [], [], [], 0, 0
    dialect = "--sql-dialect=" + engine.name
    for name, data in inputs:
        status, out, err, output = run_relquery(binary, data, workdir)
        s_status, s_out, s_err, script = run_relquery(binary, data, workdir, ["--sql", dialect])
        if status != 0:
            if (s_status, s_out, s_err, script) != (status, out, err, None):
                failures.append("%s: a failing run failed differently with --sql: %r %r %r"
                                % (name, s_status, s_out, s_err))
            continue
        if s_status != 0:
            if REFUSALS.get((engine.name, name), b"<none>") in s_err and script is None:
                refused += 1
            else:
                failures.append("%s: --sql failed: %s" % (name, s_err.decode(errors="replace")))
            continue
        scripts.append(script)
        pending.append((name, output))
        good += 1
        # The readable form: the same set of rows.
        r_status, _, r_err, written = run_relquery(binary, data, workdir,
                                                   ["--sql", "--sql-style=readable", dialect])
        if r_status != 0:
            failures.append("%s: --sql-style=readable failed: %s" % (name, r_err.decode(errors="replace")))
        elif readable:
            scripts.append(written)
            pending.append((name + " (readable)", output))
        # The rows from CSV files, in a folder whose path holds quotes, a blank and a
        # backslash; the folder is made by the run.
        if good % data_every == 0:
            folder = os.path.join(workdir, "data 'it''s' \"%d\" \\" % len(pending))
            d_status, _, d_err, loading = run_relquery(binary, data, workdir,
                                                       ["--sql", "--sql-data=" + folder, dialect])
            if d_status != 0:
                failures.append("%s: --sql-data failed: %s" % (name, d_err.decode(errors="replace")))
            else:
                scripts.append(loading)
                pending.append((name + " (--sql-data)", output))
        # Every fourth input also runs its --sql-no-data query over the tables that the full
        # script made.
        if len(pending) % 4 == 0:
            n_status, _, n_err, alone = run_relquery(binary, data, workdir, ["--sql", "--sql-no-data", dialect])
            if n_status != 0:
                failures.append("%s: --sql-no-data failed: %s" % (name, n_err.decode(errors="replace")))
            else:
                scripts.append((script, alone))
                pending.append((name + " (--sql-no-data)", output))
    try:
        results = engine.run_many(scripts)
    except Failure:
        # Run one by one to name the script that failed.
        results = []
        for (name, _), script in zip(pending, scripts):
            try:
                results.append(engine.run_many([script])[0])
            except Failure as e:
                results.append(e)
    for (name, output), result in zip(pending, results):
        if isinstance(result, Failure):
            failures.append("%s: %s" % (name, result))
            continue
        try:
            compare(output, *result, as_set=name.endswith("(readable)"))
        except Failure as e:
            failures.append("%s: %s" % (name, e))
    succeeded = good
    print("%s %s: %d inputs, %d succeed in relquery; %d scripts compared (with readable, --sql-no-data and --sql-data ones), "
          "%d refused as expected, %d failures"
          % (engine.name, label, len(inputs), succeeded, len(pending), refused, len(failures)))
    return succeeded, failures


# Cases whose result no engine but SQLite can name: DuckDB and PostgreSQL have no empty name.
REFUSALS = {
    ("duckdb", "header/empty-column-list"): b"DuckDB cannot have an empty name",
    ("postgres", "header/empty-column-list"): b"PostgreSQL cannot have an empty name",
    # Wider than the engine takes.
    ("sqlite", "1999 columns"):
        b":1:1: error: SQLite holds at most 2000 columns in a SELECT, and the script adds 2 of its own: "
        b"this union has 1999\n",
    ("postgres", "1999 columns"):
        b":3:1: error: PostgreSQL holds at most 1600 columns in a table, and the script adds 1 of its own: "
        b'table "R" has 1999\n',
    ("postgres", "1600 columns"):
        b":3:1: error: PostgreSQL holds at most 1600 columns in a table, and the script adds 1 of its own: "
        b'table "R" has 1600\n',
    ("postgres", "a product of 1800 columns"):
        b":1:1: error: PostgreSQL holds at most 1664 columns in a SELECT, and the script adds 1 of its own: "
        b"this product has 1800\n",
}


def check_queryfiles(binary, engine, folder, workdir, textbooks=None):
    """Runs each query file of the folder over the folder's one input file, and its readable
    script in the engine: the same set of rows, every statement the query uses a WITH step of
    its name, and INTERSECT, NOT EXISTS and JOIN where the file says intersect, divide and
    (nat)join. With `textbooks`, the folder of a textbook's SQL for each file (NN-name.sql for
    NN-name.ra): that query gives the same rows too, and the readable script is at most
    LONGEST times its length."""
    inputs = [n for n in sorted(os.listdir(folder)) if n.endswith(".txt")]
    if len(inputs) != 1:
        raise Failure("%s holds %d input files, not one" % (folder, len(inputs)))
    with open(os.path.join(folder, inputs[0]), "rb") as f:
        data = f.read()
    scripts, pending, failures = [], [], []
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".ra")):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            text = f.read()
        status, _, err, output = run_relquery(binary, data, workdir, ["--query=" + path])
        r_status, _, r_err, script = run_relquery(
            binary, data, workdir, ["--query=" + path, "--sql", "--sql-style=readable", "--sql-dialect=" + engine.name])
        if status != 0 or r_status != 0:
            failures.append("%s: failed: %s" % (name, (err + r_err).decode(errors="replace")))
            continue
        code = b"\n".join(line.split(b"--")[0] for line in text.split(b"\n"))
        query = script[script.index(b"-- The readable form"):]
        statements = [st for st in code.split(b";") if st.strip()]
        named = [re.match(rb"\s*([A-Za-z_]\w*)\s*=", st) for st in statements[:-1]]
        wanted = [rb"\n" + re.escape(m.group(1)) + rb" AS \(" for m in named if m]
        words = {b"intersect(": rb"\n *INTERSECT\n", b"divide(": rb"\n *WHERE NOT EXISTS \(\n",
                 b"join(": rb"\n *JOIN "}
        wanted += [sql for word, sql in words.items() if word in code]
        for piece in wanted:
            if not re.search(piece, query):
                failures.append("%s: the readable script lacks %r" % (name, piece))
        scripts.append(script)
        pending.append((name, output))
        if textbooks:
            written, book, limit = textbook(textbooks, name, engine, tablenames(data))
            # The lengths compare SQLite's script, whose names are bare as the textbook's are
            # and whose comparisons name no collation.
            _, _, _, plain = run_relquery(binary, data, workdir, ["--query=" + path, "--sql", "--sql-style=readable",
                                                                   "--sql-dialect=sqlite", "--sql-no-data"])
            failures += lengthcheck(name, plain[plain.index(b"-- The readable form"):], written, limit)
            scripts.append(script[:script.index(b"-- The readable form")] + book)
            pending.append((name + " (textbook)", output))
    for (name, output), result in zip(pending, engine.run_many(scripts)):
        try:
            compare(output, *result, as_set=True)
        except Failure as e:
            failures.append("%s: %s" % (name, e))
    print("%s query files: %d compared, %d failures" % (engine.name, len(pending), len(failures)))
    return failures


# How much longer than the textbook's query the readable script may be.
LONGEST = 1.5


def measured(sql):
    """The text that the length compares: comments dropped and every run of blanks and line
    breaks one blank, so that neither layout nor explanation counts."""
    out, i = [], 0
    while i < len(sql):
        c = sql[i:i + 1]
        if c in (b"'", b'"'):
            j = i + 1
            while True:
                j = sql.index(c, j)
                if sql[j + 1:j + 2] != c:
                    break
                j += 2
            out.append(sql[i:j + 1])
            i = j + 1
        elif sql.startswith(b"--", i):
            end = sql.find(b"\n", i)
            i = len(sql) if end < 0 else end
        else:
            out.append(c)
            i += 1
    return re.sub(rb"\s+", b" ", b"".join(out)).strip()


def tablenames(data):
    """The names of the input file's tables: each header line follows an empty line."""
    return [m.group(1) for m in re.finditer(rb"(?:\A|\n)\n([A-Za-z_]\w*)\(", data)]


def textbook(folder, name, engine, tables):
    """The textbook's query for the query file `name`, as written and as the engine runs it
    (PostgreSQL keeps the case of the tables' names only in quotes), and how much longer than it the
    readable script may be: LONGEST, or what a line "-- longest: N times ..." allows, for a
    query file whose named statements a textbook's query has no counterpart of."""
    with open(os.path.join(folder, name[:-len(".ra")] + ".sql"), "rb") as f:
        book = f.read()
    found = re.search(rb"^-- longest: ([0-9.]+) times", book, re.M)
    limit = float(found.group(1)) if found else LONGEST
    if engine.name == "postgres":
        pattern = rb"(?<![\w'\".])(" + b"|".join(re.escape(t) for t in tables) + rb")(?![\w'\"])"
        return book, re.sub(pattern, rb'"\1"', book), limit
    return book, book, limit


def lengthcheck(name, query, book, limit):
    ours, theirs = len(measured(query)), len(measured(book))
    print("%s: readable %d, textbook %d: %.2f times" % (name, ours, theirs, ours / theirs))
    if ours > limit * theirs:
        return ["%s: the readable script is %d long, more than %.2f times the textbook's %d"
                % (name, ours, limit, theirs)]
    return []


def case_inputs(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        if "input.txt" in files and "args" not in files:
            with open(os.path.join(root, "input.txt"), "rb") as f:
                found.append((os.path.relpath(root, folder), f.read()))
    return found


# ------------------------------------------------------------------ generator


COLUMN_NAMES = ["a", "b", "c", "B", "_x", "é", "z9", "a1"]
TYPES = ["int", "char(5)", "varchar", "float", "text", "integer", "CHAR"]
VALUES = ["1", "2", "10", "9", "a", "A", "b", "ab", "", "it's", "é", "Z", "x y", "-1", "1.5"]
CONSTANTS = ["'1'", "'10'", "'9'", "'a'", "'A'", "'b'", "' x y '", "''", "'it's'", "'é'", "'Z'", "'ab"]
TABLE_NAMES = ["R", "S", "T", "r", "Tab 1", "R2"]


def column_order(decls):
    return sorted(decls, key=lambda d: d[0].encode())


class Generator:
    def __init__(self, rnd):
        self.r = rnd

    def tables(self):
        r = self.r
        tables = []
        for name in r.sample(TABLE_NAMES, r.randint(1, 3)):
            decls = [(c, r.choice(TYPES)) for c in r.sample(COLUMN_NAMES, r.randint(1, 3))]
            pool = [[r.choice(VALUES) for _ in decls] for _ in range(4)]
            rows = [r.choice(pool) for _ in range(r.randint(0, 7))]
            tables.append((name, decls, rows))
        return tables

    def text(self, tables):
        lines = []
        for name, decls, rows in tables:
            lines.append("")
            lines.append("%s(%s)" % (name, ", ".join("%s %s" % d for d in decls)))
            for row in rows:
                vals = ["'%s'" % v for v in row]
                if self.r.random() < 0.2:
                    # A comma inside the last value in column order.
                    vals[-1] = "'%s,%s'" % (row[-1], self.r.choice(VALUES))
                lines.append(",".join(vals))
        return lines

    def expr(self, tables, depth):
        """A query and its declarations (name, type) in declaration order."""
        r = self.r
        if depth == 0 or r.random() < 0.25:
            name, decls, _ = r.choice(tables)
            return name, decls
        kind = r.choice(["union", "minus", "product", "project", "rename", "select", "select"])
        x, xd = self.expr(tables, depth - 1)
        if kind in ("union", "minus"):
            for _ in range(5):
                y, yd = self.expr(tables, depth - 1)
                if len(yd) == len(xd):
                    return "%s(%s, %s)" % (kind, x, y), xd
            return "%s(%s, %s)" % (kind, x, x), xd
        if kind == "product":
            y, yd = self.expr(tables, depth - 1)
            taken = {d[0] for d in xd}
            if any(d[0] in taken for d in yd):
                fresh = ["p%d" % i for i in range(len(yd))]
                y = "rename(%s, P(%s))" % (y, ",".join(fresh))
                yd = [(f, t) for f, (_, t) in zip(fresh, yd)]
            return "product(%s, %s)" % (x, y), column_order(xd) + column_order(yd)
        if kind == "project":
            names = [d[0] for d in xd]
            picked = [r.choice(names) for _ in range(r.randint(1, len(names) + 1))]
            seen, decls = set(), []
            for p in picked:
                if p not in seen:
                    seen.add(p)
                    decls.append((p, dict(xd)[p]))
            return "project(%s, %s)" % (x, (r.choice([",", ", ", " , "])).join(picked)), decls
        if kind == "rename":
            new = r.sample(COLUMN_NAMES + ["n1", "n2", " y"], len(xd))
            return "rename(%s, N(%s))" % (x, ",".join(new)), [(n, t) for n, (_, t) in zip(new, xd)]
        head = "preselect" if r.random() < 0.05 else "select"
        return "%s(%s, %s)" % (head, x, self.cond(xd, r.choice([1, 2, 2, 4]))), xd

    def operand(self, decls):
        return self.r.choice(decls)[0] if self.r.random() < 0.6 else self.r.choice(CONSTANTS)

    def cond(self, decls, depth):
        r = self.r
        if depth == 0 or r.random() < 0.5:
            a = r.choice(decls)[0]
            b = self.operand(decls)
            if r.random() < 0.3:
                a, b = b, a
            if "'" in a and "'" in b:
                b = r.choice(decls)[0]
            return "%s(%s, %s)" % (r.choice(["EQ", "NEQ", "LT", "LTE", "GT", "GTE"]), a, b)
        kind = r.choice(["AND", "OR", "NOT", "NOTX"])
        if kind.startswith("NOT"):
            return "%s(%s)" % (kind, self.cond(decls, depth - 1))
        return "%s(%s, %s)" % (kind, self.cond(decls, depth - 1), self.cond(decls, depth - 1))


def random_inputs(seed, count):
    rnd = random.Random(seed)
    gen = Generator(rnd)
    inputs = []
    for i in range(count):
        tables = gen.tables()
        query, _ = gen.expr(tables, rnd.randint(0, 4))
        if rnd.random() < 0.1:
            query = "  " + query + " "
        text = "\n".join([query] + gen.text(tables)) + "\n"
        inputs.append(("query %d: %s" % (i + 1, query), text.encode()))
    return inputs + deep_inputs(rnd)


def deep_inputs(rnd):
    """Queries nested hundreds of levels deep, which the scripts build as one temporary
    table per step instead of one WITH."""
    tables = "\n".join("\nT%d(a int, b char(4))\n'%d','x'\n'%d','y'\n'1','x'" % (t, t, t + 1) for t in range(5))
    union = "T0"
    for i in range(300):
        union = "union(T%d, %s)" % (rnd.randrange(5), union)
    cond = "EQ(b, 'x')"
    for i in range(300):
        term = "%s(a, '%d')" % (rnd.choice(["NEQ", "LTE", "GTE"]), rnd.randrange(6))
        cond = rnd.choice(["AND(%s, %s)", "OR(%s, %s)", "NOT(%s)%.0s"]) % (cond, term)
    select = "select(%s, %s)" % (union, cond)
    return [("deep union chain", (union + "\n" + tables + "\n").encode()),
            ("deep condition", (select + "\n" + tables + "\n").encode())] + nested_conditions() + alternations()


def alternations():
    """OR and NOT in turn, at every depth to past the deepest that a script folds into one
    expression in any engine and form, then split into steps: SQLite's parser has the least
    room for them. A literal that SQLite writes as a CAST takes more room at the bottom."""
    table = "\nR(a int, b char(4))\n'1','w'\n'2','v'\n'3','x'\n'4','a\tb'\n'1','w'\n"
    inputs = []
    for levels in range(1, 27):
        for start, bottom in (("OR", "EQ(b, 'v')"), ("NOT", "NEQ(b, 'a\tb')")):
            cond = bottom
            for i in range(levels):
                if start == "OR":
                    cond = "OR(EQ(b, 'w'), NOT(%s))" % cond
                else:
                    cond = "NOT(OR(EQ(a, '%d'), %s))" % (i % 3 + 1, cond)
            inputs.append(("%d levels of %s and %s" % (levels, start, "NOT" if start == "OR" else "OR"),
                           ("select(R, %s)\n%s" % (cond, table)).encode()))
    return inputs


def union_chain(count):
    """`count` unions, each of an input table and the chain so far: 2 * count + 1 steps."""
    rnd = random.Random(count)
    tables = "\n".join("\nT%d(a int, b char(4))\n'%d','x'\n'%d','y'\n'1','x'" % (t, t, t + 1) for t in range(5))
    query = "T0"
    for _ in range(count):
        query = "union(T%d, %s)" % (rnd.randrange(5), query)
    return ("a chain of %d unions" % count, (query + "\n" + tables + "\n").encode())


def check_chains(binary, engine, workdir):
    """A chain of 99 unions (199 steps) in both forms, and a condition of 1,000 levels, whose
    readable form is its exact form. PostgreSQL must make and drop all the tables of each
    script in one transaction: it commits each statement on its own outside one, at twice
    the time."""
    cond = "EQ(b, 'x')"
    rnd = random.Random(1000)
    for _ in range(1000):
        term = "%s(a, '%d')" % (rnd.choice(["NEQ", "LTE", "GTE"]), rnd.randrange(6))
        cond = rnd.choice(["AND(%s, %s)", "OR(%s, %s)", "NOT(%s)%.0s"]) % (cond, term)
    tables = "\nR(a int, b char(4))\n" + "".join("'%d','%s'\n" % (i % 7, "xy"[i % 3 == 0]) for i in range(20))
    deep = ("a condition of 1000 levels", ("select(R, %s)\n%s" % (cond, tables)).encode())
    inputs = [union_chain(99), deep]
    failures = check_inputs(binary, engine, inputs[:1], workdir, "chains", data_every=1000)[1]
    failures += check_inputs(binary, engine, inputs[1:], workdir, "chains", data_every=1000, readable=False)[1]
    if engine.name != "postgres":
        return failures
    for (name, data), styles in zip(inputs, (("exact", "readable"), ("exact",))):
        for style in styles:
            args = ["--sql", "--sql-dialect=postgres", "--sql-style=" + style]
            status, _, err, script = run_relquery(binary, data, workdir, args)
            if status != 0:
                failures.append("%s, %s form: relquery failed: %r" % (name, style, err))
                continue
            count = engine.transactions(script)
            if count != 1:
                failures.append("%s, %s form: PostgreSQL made and dropped its tables in %d transactions"
                                % (name, style, count))
    return failures


def nested_conditions():
    """NOT and OR read the rows they filter twice in relquery; a script that did too would
    cost twice as much at every level (SQLite expands a step at every reference). Selects
    nested 30 deep, renamed at every level so that the result's name stays short, and 30
    NOTs and ORs in one condition; 22 selects over NOT without renaming, whose result's name
    is just under relquery's limit."""
    table = "\nR(a int, b char(4))\n" + "".join("'%d','%s'\n" % (i, "xy"[i % 3 == 0]) for i in range(40))
    inputs = []
    for word, cond in (("NOT", "NOT(EQ(a, '%d'))"), ("OR", "OR(EQ(a, '%d'), NEQ(b, 'x'))")):
        query = "R"
        for i in range(30):
            query = "select(%s, %s)" % ("rename(%s, R(a,b))" % query if i else query, cond % i)
        inputs.append(("30 selects over %s" % word, query))
        inner = "EQ(a, '3')"
        for i in range(30):
            inner = "NOT(%s)" % inner if word == "NOT" else "OR(%s, LT(a, '%d'))" % (inner, i)
        inputs.append(("30 %ss in one condition" % word, "select(R, %s)" % inner))
    query = "R"
    for i in range(22):
        query = "select(%s, NOT(EQ(a, '%d')))" % (query, i)
    inputs.append(("22 selects over NOT", query))
    return [(name, (query + "\n" + table).encode()) for name, query in inputs]


# ------------------------------------------------------------------ hostile inputs


# Names and values meant to end a literal or identifier, or the statement, or to open a
# comment. Every one of them must stay a name or a value.
HOSTILE_TABLES = [
    b'x"; DROP TABLE t; --',
    b"it's",
    b"/* c */ t",
    b"t -- c",
    b"semi;colon",
    b"back\\slash",
    b"cr\rhere",
]
HOSTILE_COLUMNS = [b'q"q', b"a'b", b"--", b"/*", b"x;y", b"\\", b"tab\tc", b"$$"]
HOSTILE_VALUES = [
    b"'); DROP TABLE t; --",
    b"it''s",
    b"\\",
    b"\\x41",
    b"a\tb",
    b"a\rb",
    b"a\x01b",
    b"$$; SELECT 1; $$",
    b"*/ SELECT 2; /*",
    b'"',
    b"\xc3\xa9\xe2\x82\xac",
    b"E'x'",
    b"\x7f",
]


def hostile_input(names, columns, values, nul=False):
    """An input whose tables use the hostile names; returns (input, expected tables)."""
    lines = [b"union(" + names[0] + b", " + names[1] + b")", b""]
    expected = {}
    for t, name in enumerate(names):
        cols = [columns[(t * 3 + j) % len(columns)] for j in range(3)]
        lines.append(name + b"(" + b", ".join(c + b" char(9)" for c in cols) + b")")
        rows = []
        for k in range(len(values)):
            row = [values[(k + j * 5 + t) % len(values)] for j in range(len(cols))]
            if nul and k == 1:
                row[0] = b"nul\x00byte"
            rows.append(row)
            lines.append(b",".join(b"'" + v + b"'" for v in row))
        lines.append(b"")
        ordered = sorted(cols)
        expected[name] = ([b"row#"] + ordered, [[str(k + 1).encode()] + r for k, r in enumerate(rows)])
    return b"\n".join(lines) + b"\n", expected


def inspect_loaded(binary, engine, data, expected, workdir, label):
    """The tables that the script holds, with its rows in the script and from CSV files, must
    be exactly the expected ones."""
    failures = []
    folder = os.path.join(workdir, "hostile data")
    for how in (["--sql"], ["--sql", "--sql-data=" + folder]):
        status, _, err, script = run_relquery(binary, data, workdir, how + ["--sql-dialect=" + engine.name])
        if status != 0:
            failures.append("%s refused with %s: %r" % (label, how[-1], err))
        else:
            failures += ["%s, %s: %s" % (label, how[-1], f) for f in compare_tables(engine.inspect(script, expected), expected)]
    return failures


def check_hostile(binary, engine, workdir):
    failures = []
    data, expected = hostile_input(HOSTILE_TABLES[:2], HOSTILE_COLUMNS[:6], HOSTILE_VALUES)
    failures += check_inputs(binary, engine, [("hostile names and values", data)], workdir, "hostile", 1)[1]
    failures += inspect_loaded(binary, engine, data, expected, workdir, "hostile input")

    # More names, a union of two tables whose names differ only in case.
    data2, expected2 = hostile_input(HOSTILE_TABLES[2:], HOSTILE_COLUMNS, HOSTILE_VALUES[:5])
    failures += inspect_loaded(binary, engine, data2, expected2, workdir, "second hostile input")

    # Names that SQLite and DuckDB would take for one another or for a step of the query, a
    # second table of the same name (never reached) and an empty table name.
    clashes = (b"union(product(R, rename(r, P(p,q,w))), product(step1_table, rename((s), Q(m, n, o))))\n\n"
               b"R(a int, A char(3), row# int)\n'1','x','2'\n'1','x','3'\n\n"
               b"r(a int, A char(3), b int)\n'5','y','6'\n\nR(z int)\n'9'\n\n"
               b"step1_table(c int, d int, e int)\n'1','2','3'\n\nthinned(c int)\n'4'\n\n"
               b"(f int, g int, h int)\n'7','8','9'\n")
    failures += check_inputs(binary, engine, [("names that clash", clashes)], workdir, "hostile", 1)[1]

    # Names an engine keeps for itself, in any case: PostgreSQL's catalog tables come first
    # in its name lookup, and SQLite makes no table whose name starts with "sqlite_".
    kept = (b"union(pg_class, union(PG_Tables, union(pg_attribute, union(sqlite_stat1, "
            b"union(SQLite_Data, sqlite_master)))))\n\n"
            + b"".join(name + b"(a int, b char(2))\n'" + str(k).encode() + b"','x'\n\n"
                       for k, name in enumerate([b"pg_class", b"PG_Tables", b"pg_attribute",
                                                 b"sqlite_stat1", b"SQLite_Data", b"sqlite_master"])))
    failures += check_inputs(binary, engine, [("names the engine keeps", kept)], workdir, "hostile", 1)[1]

    # Names of 63 bytes, PostgreSQL's longest: two that differ in case (two tables there, one
    # numbered elsewhere), one that starts like its catalog's names (its number must not cut
    # a character in two) and one like a step's name; each numbered one must still fit.
    long = [b"L" * 63, b"l" * 63, b"pg_x" + b"\xc3\xa9" * 29 + b"x", b"Step1_" + b"t" * 57]
    longnames = (b"union(" + long[0] + b", union(" + long[1] + b", union(" + long[2] + b", " + long[3] + b")))\n\n"
                 + b"".join(name + b"(" + b"C" * 63 + b" int, " + b"c" * 63 + b" char(2))\n'" + str(k).encode()
                            + b"','x'\n\n" for k, name in enumerate(long)))
    failures += check_inputs(binary, engine, [("63-byte names", longnames)], workdir, "hostile", 1)[1]

    # Longer names, which PostgreSQL would cut to the same 63 bytes: two tables and two columns
    # that differ only past them, and one that ends inside a character there. Only the result's
    # names must keep relquery's; the others are numbered and cut short.
    over = b"O" * 62 + b"\xc3\xa9"
    overnames = (b"project(union(" + over + b"1, " + over + b"2), a)\n\n"
                 + b"".join(over + t + b"(a int, " + over + b"x char(2), " + over + b"y char(2))\n'"
                            + t + b"','x','y'\n'1','x','y'\n\n" for t in (b"1", b"2"))
                 + over + b"3(z int)\n'3'\n")
    failures += check_inputs(binary, engine, [("names over 63 bytes", overnames)], workdir, "hostile", 1)[1]

    # A thousand columns run in every engine; past each engine's limit the script is refused
    # and says what the limit is.
    failures += check_inputs(binary, engine, wide_inputs(), workdir, "hostile")[1]

    # A NUL byte and a byte that is not UTF-8: SQLite holds both, DuckDB only the NUL, and
    # PostgreSQL neither; a value refused is named by its line.
    nul, nulexpected = hostile_input([b"N", b"M"], [b"a", b"b", b"c"], [b"x", b"y", b"z"], nul=True)
    bad, badexpected = hostile_input([b"N", b"M"], [b"a", b"b", b"c"], [b"x", b"bad\x80byte", b"z", b"w", b"v"])
    for data, want, holds in ((nul, nulexpected, engine.name != "postgres"),
                              (bad, badexpected, engine.name == "sqlite")):
        status, _, err, script = run_relquery(binary, data, workdir, ["--sql", "--sql-dialect=" + engine.name])
        if holds:
            failures += inspect_loaded(binary, engine, data, want, workdir, "a NUL byte or one outside UTF-8")
        elif status != 1 or script is not None or b":5:1: error: " not in err.split(b"\n")[0]:
            failures.append("%s did not refuse the value on its line: status %d, %r" % (engine.name, status, err))
    failures += check_data_folders(binary, engine, workdir)
    print("%s hostile: %d failures" % (engine.name, len(failures)))
    return failures


def check_data_folders(binary, engine, workdir):
    """--sql-data folders given relative to where relquery and the engine run, named so that an
    engine's shell could read them as an option or a command: each starts with "-", and they
    hold "|", quotes and blanks; one table's name starts with "-" too. Both forms must give
    relquery's rows."""
    data = (b"union(R, -x)\n\nR(a int, b char(3))\n'1','x'\n'2','y'\n\n"
            b"-x(a int, b char(3))\n'3','z'\n'1','x'\n")
    status, _, err, output = run_relquery(binary, data, workdir)
    if status != 0:
        return ["data folders: relquery failed: %r" % err]
    failures, scripts, names = [], [], []
    for folder in ("-d", "-|x", "--x |'y' \"z\""):
        for style in ("exact", "readable"):
            args = ["--sql", "--sql-data=" + folder, "--sql-style=" + style, "--sql-dialect=" + engine.name]
            s_status, _, s_err, script = run_relquery(binary, data, workdir, args, cwd=workdir)
            if s_status != 0:
                failures.append("data folder %r: relquery failed: %r" % (folder, s_err))
                continue
            scripts.append(script)
            names.append((folder, style))
    engine.cwd = workdir
    try:
        for (folder, style), script in zip(names, scripts):
            try:
                compare(output, *engine.run_many([script])[0], as_set=style == "readable")
            except Failure as e:
                failures.append("data folder %r, %s form: %s" % (folder, style, e))
    finally:
        engine.cwd = None
    return failures


def wide_inputs():
    def table(name, columns):
        header = name + "(" + ", ".join("%s%04d char(3)" % (name.lower(), i) for i in range(columns)) + ")"
        rows = [",".join("'%d'" % ((r * 7 + i) % 3) for i in range(columns)) for r in range(4)]
        return "\n".join([header] + rows + [rows[0], ""])
    def case(name, query, columns):
        return name, ("%s\n\n%s\n%s" % (query, table("R", columns), table("S", columns))).encode()
    unfolded = "select(R, NOT(OR(AND(OR(EQ(r0000, '1'), EQ(r0001, '2')), NEQ(r0002, '1')), EQ(r0003, '2'))))"
    return [case("1000 columns: " + query, query, 1000)
            for query in ("R", "union(R, S)", "minus(R, S)", unfolded, "select(R, OR(EQ(r0000, '1'), EQ(r0001, '2')))",
                          "product(project(R, r0000, r0001), S)")] + \
        [case("1999 columns", "union(R, S)", 1999), case("1600 columns", "R", 1600),
         case("a product of 1800 columns", "product(R, S)", 900)]


def compare_tables(found, expected):
    failures = []
    if sorted(found) != sorted(expected):
        return ["the engine holds the tables %r, expected %r" % (sorted(found), sorted(expected))]
    for name, (cols, rows) in expected.items():
        got_cols, got_rows = found[name]
        if got_cols != cols:
            failures.append("table %r has the columns %r, expected %r" % (name, got_cols, cols))
        want = sorted(rows, key=lambda r: int(r[0]))
        if [list(r) for r in got_rows] != want:
            failures.append("table %r holds %r, expected %r" % (name, got_rows, want))
    return failures


# ------------------------------------------------------------------ main


DUCKDB_PACKAGE = "@duckdb/node-api@1.5.6-r.1"


def setup_duckdb(folder):
    """Installs the DuckDB package for Node.js into the folder. Never fails: without npm or
    the registry the DuckDB checks skip and say why."""
    if os.path.isdir(os.path.join(folder, "node_modules", "@duckdb", "node-api")):
        print("DuckDB for Node.js is installed in %s" % folder)
        return 0
    if not shutil.which("npm") or not shutil.which("node"):
        print("Node.js or npm is not installed: the DuckDB checks will be skipped")
        return 0
    os.makedirs(folder, exist_ok=True)
    try:
        done = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", folder, DUCKDB_PACKAGE],
                              capture_output=True, text=True, timeout=600)
        ok = done.returncode == 0
        detail = done.stderr.strip().splitlines()[-1:] if not ok else []
    except subprocess.TimeoutExpired:
        ok, detail = False, ["npm took more than 10 minutes"]
    if ok:
        print("installed %s into %s" % (DUCKDB_PACKAGE, folder))
    else:
        print("npm could not install %s (%s): the DuckDB checks will be skipped" % (DUCKDB_PACKAGE, " ".join(detail)))
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "setup-duckdb":
        return setup_duckdb(sys.argv[2])
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--relquery", required=True)
    ap.add_argument("--engine", choices=sorted(ENGINES), required=True)
    ap.add_argument("--duckdb-dir")
    ap.add_argument("--seed", type=int, default=11)
    ap.add_argument("--textbook", help="queryfiles: the folder of the textbook's queries")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("check", choices=["cases", "queryfiles", "random", "hostile"])
    ap.add_argument("folder", nargs="?")
    a = ap.parse_args()
    try:
        engine = ENGINES[a.engine](a)
    except Skipped as e:
        print(e)
        return SKIP
    with tempfile.TemporaryDirectory() as workdir:
        try:
            if a.check == "cases":
                passed, failures = check_inputs(a.relquery, engine, case_inputs(a.folder), workdir, "cases")
            elif a.check == "queryfiles":
                failures = check_queryfiles(a.relquery, engine, a.folder, workdir, a.textbook)
            elif a.check == "random":
                passed, failures = check_inputs(a.relquery, engine, random_inputs(a.seed, a.count), workdir,
                                                "random (seed %d)" % a.seed)
                failures += check_chains(a.relquery, engine, workdir)
                # A generator whose queries mostly fail would prove little.
                if passed < a.count // 2:
                    failures.append("only %d of %d generated queries succeed in relquery" % (passed, a.count))
            else:
                failures = check_hostile(a.relquery, engine, workdir)
        except Failure as e:
            failures = [str(e)]
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
