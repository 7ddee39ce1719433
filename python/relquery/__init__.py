"""relquery in Python: run relational-algebra queries and check answers in this process.

    >>> import relquery
    >>> result = relquery.run("project(R, a)\\n\\nR(a int, b char(4))\\n1,'x'\\n")
    >>> result.table.rows
    [(1,)]

The run is the command line's own (no program is started): the same messages, the same
output file to the byte. See docs/python.md for the whole interface.
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from typing import Any, Iterable, Mapping, Optional, Sequence

from . import _relquery

__all__ = [
    "CheckResult",
    "Diagnostic",
    "RelqueryError",
    "Result",
    "Step",
    "Table",
    "check",
    "run",
    "table_block",
    "__version__",
]

__version__ = _relquery.version


def _bytes(text) -> bytes:
    """Text as the run reads it: str back to the bytes it was decoded from."""
    if isinstance(text, (bytes, bytearray)):
        return bytes(text)
    return str(text).encode("utf-8", "surrogateescape")


@dataclass
class Diagnostic:
    """A message of a run: its level ("error", "warning" or "note"), its place (line 0 is
    nowhere; line 1 is the query line), its notes, its stable ID in the catalogue of
    diagnostics ("E0201"; None for a note) with its name and group, and the rewrites that
    mend it as (line, column, length, replacement)."""

    level: str
    line: int
    column: int
    length: int
    message: str
    in_query_file: bool = False
    notes: list = field(default_factory=list)
    id: Optional[str] = None
    name: Optional[str] = None
    group: Optional[str] = None
    fixits: list = field(default_factory=list)

    @classmethod
    def _from(cls, data: Mapping) -> "Diagnostic":
        notes = [cls._from(note) for note in data["notes"]]
        return cls(data["level"], data["line"], data["column"], data["length"],
                   data["message"], data["in_query_file"], notes, data["id"], data["name"],
                   data["group"], [tuple(fix) for fix in data["fixits"]])

    def __str__(self) -> str:
        where = f"{self.line}:{self.column}: " if self.line > 0 else ""
        ident = f" [{self.id}]" if self.id else ""
        return f"{where}{self.level}: {self.message}{ident}"


def _value(text: str, numeric: bool):
    """A value as Python holds it: an int where the column's type says int and the text is
    an integer written the one way Python writes it back, else the text itself."""
    if numeric and re.fullmatch(r"-?(0|[1-9][0-9]*)", text):
        return int(text)
    return text


class Table:
    """A table: its name, its columns as (name, type) in declaration order, and its rows as
    tuples of Python values in the same order. `rowcount` counts every row even when only
    the first ones were kept."""

    def __init__(self, name: str, columns: Sequence, rows: Iterable, rowcount: Optional[int] = None):
        self.name = name
        self.columns = [tuple(column) for column in columns]
        self.rows = [tuple(row) for row in rows]
        self.rowcount = len(self.rows) if rowcount is None else rowcount

    @classmethod
    def _from(cls, data: Mapping) -> "Table":
        numeric = ["int" in type_ for _, type_ in data["columns"]]
        rows = [tuple(_value(text, isint) for text, isint in zip(row, numeric))
                for row in data["rows"]]
        return cls(data["name"], data["columns"], rows, data["rowcount"])

    @property
    def column_names(self) -> list:
        return [name for name, _ in self.columns]

    def to_pandas(self):
        """The rows as a pandas DataFrame with the table's column names."""
        import pandas

        frame = pandas.DataFrame(self.rows, columns=self.column_names)
        frame.attrs["relquery_name"] = self.name
        frame.attrs["relquery_types"] = dict(self.columns)
        return frame

    def block(self) -> str:
        """The table as a block of an input file."""
        return table_block(self.name, self)

    def __len__(self) -> int:
        return self.rowcount

    def __eq__(self, other) -> bool:
        return (isinstance(other, Table) and (self.name, self.columns, self.rows)
                == (other.name, other.columns, other.rows))

    def __repr__(self) -> str:
        columns = ", ".join(f"{name} {type_}" for name, type_ in self.columns)
        return f"<Table {self.name}({columns}), {self.rowcount} rows>"

    def _repr_html_(self) -> str:
        from .magic import table_html

        return table_html(self)


@dataclass
class Step:
    """One evaluated piece of the query: the operator (or "table"), its place, and the table
    it gave. `parent` is the index of the step that used it (-1 for the whole query)."""

    parent: int
    op: str
    line: int
    column: int
    length: int
    name: str
    columns: list
    rowcount: int
    table: Optional[Table] = None

    @classmethod
    def _from(cls, data: Mapping) -> "Step":
        table = Table._from(data["table"]) if data["table"] is not None else None
        return cls(data["parent"], data["op"], data["line"], data["column"], data["length"],
                   data["name"], list(data["columns"]), data["rowcount"], table)


@dataclass
class Result:
    """What a successful run gave: the result table, the input tables, the warnings, the
    output file's exact bytes, the steps (with steps=True) and what went to the streams."""

    table: Table
    inputs: list
    diagnostics: list
    output: bytes
    steps: list
    stdout: str
    stderr: str
    trace: str
    expanded: str
    datafiles: dict
    source: str = ""
    query_text: Optional[str] = None

    def to_pandas(self):
        return self.table.to_pandas()

    def _repr_html_(self) -> str:
        from .magic import result_html

        return result_html(self)


class RelqueryError(Exception):
    """A run that failed: `diagnostics` holds its messages as data, `stderr` and `stdout`
    their text as the command line writes it, `status` the exit status."""

    def __init__(self, report: Mapping, source: str = "", query_text: Optional[str] = None):
        self.status = report["status"]
        self.stdout = report["stdout"]
        self.stderr = report["stderr"]
        self.diagnostics = [Diagnostic._from(each) for each in report["diagnostics"]]
        self.source = source
        self.query_text = query_text
        errors = [d for d in self.diagnostics if d.level == "error"]
        summary = str(errors[0]) if errors else (self.stderr or self.stdout).strip()
        super().__init__(summary or f"the run failed with status {self.status}")

    def _repr_html_(self) -> str:
        from .magic import error_html

        return error_html(self)


# Table blocks from Python data --------------------------------------------------------------


def _is_dataframe(data) -> bool:
    return type(data).__name__ == "DataFrame" and hasattr(data, "itertuples")


def _infer_type(values: list) -> str:
    if values and all(isinstance(v, int) and not isinstance(v, bool) for v in values):
        return "int"
    return f"char({max([len(str(v)) for v in values] + [1])})"


def _columns_and_rows(data, columns=None):
    """(name, type) pairs and rows (in the same order) of a DataFrame, a Table, a list of
    dicts, or rows with `columns` (names, "name type" texts or (name, type) pairs)."""
    if isinstance(data, Table):
        return data.columns, data.rows
    if _is_dataframe(data):
        types = (data.attrs or {}).get("relquery_types", {})
        names = [str(name) for name in data.columns]
        rows = [tuple(_plain(v) for v in row) for row in data.itertuples(index=False, name=None)]
        declared = []
        for at, name in enumerate(names):
            if name in types:
                declared.append((name, types[name]))
            elif str(data.dtypes.iloc[at]).lower().startswith(("int", "uint")):
                declared.append((name, "int"))
            else:
                declared.append((name, _infer_type([str(row[at]) for row in rows])))
        return declared, rows
    if isinstance(data, tuple) and len(data) == 2 and columns is None:
        columns, data = data
    rows = list(data)
    if columns is None:
        if not rows or not all(isinstance(row, Mapping) for row in rows):
            raise ValueError("rows without column names: give a list of dicts or (columns, rows)")
        columns = list(rows[0].keys())
    if rows and all(isinstance(row, Mapping) for row in rows):
        rows = [tuple(row[_column_name(c)] for c in columns) for row in rows]
    rows = [tuple(row) for row in rows]
    for row in rows:
        if len(row) != len(columns):
            raise ValueError(f"a row of {len(row)} values for {len(columns)} columns")
    declared = []
    for at, column in enumerate(columns):
        if isinstance(column, str) and " " in column.strip():
            name, type_ = column.strip().split(None, 1)
            declared.append((name, type_))
        elif isinstance(column, (tuple, list)):
            declared.append((str(column[0]), str(column[1])))
        else:
            declared.append((str(column), _infer_type([row[at] for row in rows])))
    return declared, rows


def _column_name(column) -> str:
    if isinstance(column, (tuple, list)):
        return str(column[0])
    return str(column).strip().split(None, 1)[0]


def _plain(value):
    """A value of a DataFrame as a plain Python value (numpy's integers become ints)."""
    item = getattr(value, "item", None)
    return item() if callable(item) else value


def table_block(name: str, data, columns=None) -> str:
    """The block of an input file that holds `data` (a DataFrame, a Table, a list of dicts,
    or rows with `columns`) as the table `name`.

    Every value is written between quotes, so that it is read back exactly, quotes
    included; a value line is given in the byte order of the column names, the order
    in which relquery reads values. A value may hold no line break, no blank at either end,
    and no comma unless it is the last in that order: it could not be read back."""
    declared, rows = _columns_and_rows(data, columns)
    order = sorted(range(len(declared)), key=lambda at: _bytes(declared[at][0]))
    lines = [f"{name}(" + ", ".join(f"{n} {t}" for n, t in declared) + ")"]
    for row in rows:
        if len(row) != len(declared):
            raise ValueError(f"table {name}: a row of {len(row)} values for {len(declared)} columns")
        values = []
        for place, at in enumerate(order):
            value = row[at]
            if value is None or (isinstance(value, float) and value != value):
                raise ValueError(f"table {name}, column {declared[at][0]}: relquery has no NULL")
            text = str(value)
            if "\n" in text or "\r" in text:
                raise ValueError(f"table {name}, column {declared[at][0]}: a value holds a line break")
            if text != text.strip(" "):
                raise ValueError(f"table {name}, column {declared[at][0]}: a value begins or "
                                 "ends with a blank, which relquery drops when it reads it")
            if "," in text and place != len(order) - 1:
                raise ValueError(f"table {name}, column {declared[at][0]}: a value holds a comma "
                                 "and is not the last column in byte order of the names")
            values.append(f"'{text}'")
        # A line shorter than three characters would end the block: blanks before it are
        # dropped when it is read.
        lines.append(",".join(values).rjust(3))
    return "\n".join(lines) + "\n"


# Runs --------------------------------------------------------------------------------------


def _options(options: Mapping[str, Any]) -> list:
    """Keyword options as the command line's words: explain=True is --explain,
    sql_dialect="duckdb" is --sql-dialect=duckdb, trace=True keeps the trace in the result."""
    words = []
    for key, value in options.items():
        word = "--" + key.replace("_", "-")
        if value is None or value is False:
            continue
        if key == "trace" and value is True:
            value = "trace.txt"
        if key == "sql_data" and value is True:
            value = "data"
        words.append(word if value is True else f"{word}={value}")
    return words


def _input(input_text, tables) -> bytes:
    text = _bytes(input_text) if input_text is not None else b"\n"
    if not tables:
        return text
    if not text.endswith(b"\n"):
        text += b"\n"
    blocks = [table_block(name, data).encode("utf-8", "surrogateescape")
              for name, data in tables.items()]
    return text + b"\n" + b"\n".join(blocks)


def run(input_text=None, query_file=None, *, query: Optional[str] = None,
        tables: Optional[Mapping] = None, steps: bool = False, max_rows: Optional[int] = None,
        input_name: str = "input.txt", query_name: str = "query.ra", **options) -> Result:
    """Runs a query over tables and returns its Result; a run that fails raises RelqueryError.

    input_text: the input file's text (its first line is the query unless a query file is
    given). query_file: the path of a query file (.ra); query: a query file's text instead.
    tables: more tables by name: pandas DataFrames, Tables, lists of dicts or (columns, rows).
    steps: keep every step of the evaluation with its table. max_rows: the most rows kept of
    each table (all by default). input_name and query_name: how messages name the input and a
    query given as text. Other keywords are the command line's options:
    explain=True, warnings="always", werror=True, trace=True, sql=True,
    sql_dialect="duckdb", sql_style="readable", plan="literal", ..."""
    querytext = None
    words = _options(options)
    if query_file is not None:
        with open(query_file, "rb") as file:
            querytext = file.read()
        words.append(f"--query={os.fspath(query_file)}")
    elif query is not None:
        querytext = _bytes(query)
        words.append(f"--query={query_name}")
    source = _input(input_text, tables)
    report = _relquery.run(source, words, input_name, querytext, steps, max_rows)
    shown_query = querytext.decode("utf-8", "surrogateescape") if querytext is not None else None
    shown_source = source.decode("utf-8", "surrogateescape")
    if report["status"] != 0:
        raise RelqueryError(report, shown_source, shown_query)
    return Result(
        table=Table._from(report["result"]),
        inputs=[Table._from(each) for each in report["inputs"]],
        diagnostics=[Diagnostic._from(each) for each in report["diagnostics"]],
        output=report["output"],
        steps=[Step._from(each) for each in report["steps"]],
        stdout=report["stdout"],
        stderr=report["stderr"],
        trace=report["trace"],
        expanded=report["expanded"],
        datafiles=dict(report["datafiles"]),
        source=shown_source,
        query_text=shown_query,
    )


# Checks ------------------------------------------------------------------------------------


@dataclass
class Answer:
    """One query's run in a check: its status, its result (None when it failed), the
    one-line query that ran and its messages."""

    status: int
    result: Optional[Table]
    query: str
    messages: str
    diagnostics: list

    @classmethod
    def _from(cls, data: Mapping) -> "Answer":
        result = Table._from(data["result"]) if data["result"] is not None else None
        return cls(data["status"], result, data["query"], data["messages"],
                   [Diagnostic._from(each) for each in data["diagnostics"]])


@dataclass
class CheckResult:
    """The verdict of a submission against a reference over one database, as
    `relquery check` names it ("same answer", "different columns", "different rows", "the
    submission fails", "the reference fails" or "the tables do not load"), the exit status
    the command would give, both answers, the rows each lacks, and the smallest input on
    which they still differ (counterexample, an input file's text)."""

    verdict: str
    status: int
    reference: Answer
    submission: Answer
    missing_rows: list
    extra_rows: list
    missing_columns: list
    extra_columns: list
    counterexample: Optional[str]
    counterexample_rows: int = 0

    @property
    def passed(self) -> bool:
        return self.status == 0


def _query(given) -> tuple:
    """(text, is a query file) of a query given as a path, a query file's text or a
    one-line query."""
    if isinstance(given, os.PathLike) or (
            isinstance(given, str) and "\n" not in given
            and (given.endswith(".ra") or os.path.isfile(given))):
        with open(given, encoding="utf-8", errors="surrogateescape") as file:
            return file.read(), True
    text = str(given)
    return text, "\n" in text.strip() or ";" in text


def check(reference, submission, tables, *, columns: str = "names",
          counterexample: bool = True, tables_name: str = "tables.txt") -> CheckResult:
    """Checks a submission against a reference query over one test database.

    reference, submission: a query file's path or text, or a one-line query. tables: the
    database: a path, an input file's text (its first line is ignored), or a mapping of
    tables as run() takes them. columns: "names" or "positions"."""
    if columns not in ("names", "positions"):
        raise ValueError('columns takes "names" or "positions"')
    if isinstance(tables, Mapping):
        database = _input(None, tables)
    elif isinstance(tables, os.PathLike) or (isinstance(tables, str) and "\n" not in tables):
        tables_name = os.fspath(tables)
        with open(tables, "rb") as file:
            database = file.read()
    else:
        database = _bytes(tables)
    ref_text, ref_file = _query(reference)
    sub_text, sub_file = _query(submission)
    done = _relquery.check(ref_text, ref_file, sub_text, sub_file, database, tables_name,
                           columns == "positions", counterexample)
    example = done["counterexample"]
    return CheckResult(
        verdict=done["verdict"],
        status=done["status"],
        reference=Answer._from(done["reference"]),
        submission=Answer._from(done["submission"]),
        missing_rows=[tuple(row) for row in done["missing_rows"]],
        extra_rows=[tuple(row) for row in done["extra_rows"]],
        missing_columns=list(done["missing_columns"]),
        extra_columns=list(done["extra_columns"]),
        counterexample=example["input"] if example else None,
        counterexample_rows=example["rows"] if example else 0,
    )


def load_ipython_extension(ipython):
    """`%load_ext relquery`: the %%ra cell magic."""
    from .magic import load_ipython_extension as load

    load(ipython)
