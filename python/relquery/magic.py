"""The notebook magic: `%load_ext relquery`, then a `%%ra` cell holds a query file's text.

    %%ra [TABLES] [-o NAME] [--no-tree] [--warnings=WHEN]

TABLES is an input file whose tables the query runs over (its first line is ignored);
without it, the query runs over the pandas DataFrames (and relquery Tables) of the
notebook's namespace that it names. The cell shows the result as a table and the query's
tree; a query that fails shows its messages with carets under the places they point at.
-o NAME stores the result in the namespace as a DataFrame (a Table without pandas)."""

from __future__ import annotations

import re
from html import escape

from IPython.core.magic import Magics, cell_magic, magics_class
from IPython.core.magic_arguments import argument, magic_arguments, parse_argstring

from . import RelqueryError, Table, _is_dataframe, run
from .tree import tree_svg

_MOST_ROWS_SHOWN = 100

_STYLE = ("<style>.relquery-table td,.relquery-table th{text-align:left;padding:2px 8px}"
          ".relquery-table th small{color:#666;font-weight:normal}"
          ".relquery-diagnostics{background:#fff5f5;padding:6px}</style>")


def table_html(table: Table) -> str:
    header = "".join(f"<th>{escape(name)}<br><small>{escape(type_)}</small></th>"
                     for name, type_ in table.columns)
    rows = "".join("<tr>" + "".join(f"<td>{escape(str(value))}</td>" for value in row) + "</tr>"
                   for row in table.rows[:_MOST_ROWS_SHOWN])
    count = "1 row" if table.rowcount == 1 else f"{table.rowcount} rows"
    more = len(table.rows) - _MOST_ROWS_SHOWN
    tail = f"<p>{more} more rows not shown</p>" if more > 0 else ""
    return (f'{_STYLE}<table class="relquery-table"><caption>{escape(table.name)}, {count}'
            f"</caption><thead><tr>{header}</tr></thead><tbody>{rows}</tbody></table>{tail}")


def render_diagnostic(diagnostic, source: str, query_text, input_name: str, query_name: str) -> str:
    """A diagnostic as the command line writes it: the place, the message, the line it
    points at and a caret under the place; then its notes."""
    text = query_text if diagnostic.in_query_file and query_text is not None else source
    path = query_name if diagnostic.in_query_file else input_name
    lines = [f"{path}:{diagnostic.line}:{diagnostic.column}: {diagnostic.level}: {diagnostic.message}"
             if diagnostic.line > 0 else f"{path}: {diagnostic.level}: {diagnostic.message}"]
    all_lines = text.split("\n")
    if 0 < diagnostic.line <= len(all_lines) and diagnostic.level != "note":
        shown = all_lines[diagnostic.line - 1]
        gutter = f"{diagnostic.line:5} | "
        lines.append(gutter + shown)
        caret = "^" + "~" * (max(diagnostic.length, 1) - 1)
        lines.append(" " * (len(gutter) - 2) + "| " + " " * (diagnostic.column - 1) + caret)
    for note in diagnostic.notes:
        lines.append(render_diagnostic(note, source, query_text, input_name, query_name))
    return "\n".join(lines)


def _pre(text: str) -> str:
    return f'<pre class="relquery-diagnostics">{escape(text)}</pre>'


def result_html(result) -> str:
    parts = [table_html(result.table)]
    svg = tree_svg(result.steps)
    if svg:
        parts.append(f'<div class="relquery-tree">{svg}</div>')
    warnings = [render_diagnostic(d, result.source, result.query_text,
                                  getattr(result, "input_name", "input.txt"),
                                  getattr(result, "query_name", "query.ra"))
                for d in result.diagnostics]
    if warnings:
        parts.append(_pre("\n".join(warnings)))
    return "".join(parts)


def error_html(error: RelqueryError) -> str:
    return _STYLE + _pre(error.stderr or error.stdout or str(error))


class _Shown:
    """What a %%ra cell shows: the result (table, tree, warnings), or the failure."""

    def __init__(self, html: str, text: str):
        self._html, self._text = html, text

    def _repr_html_(self) -> str:
        return self._html

    def __repr__(self) -> str:
        return self._text


def _named_tables(cell: str, namespace) -> dict:
    """The DataFrames and Tables of the namespace that the cell names, in the order it
    first names them."""
    found = {}
    for word in re.findall(r"[A-Za-z_][A-Za-z_0-9]*", cell):
        value = namespace.get(word)
        if word not in found and (isinstance(value, Table) or _is_dataframe(value)):
            found[word] = value
    return found


@magics_class
class RelqueryMagics(Magics):
    @magic_arguments()
    @argument("tables", nargs="?", help="an input file whose tables the query runs over")
    @argument("-o", "--output", help="store the result in this variable")
    @argument("--no-tree", action="store_true", help="do not draw the query's tree")
    @argument("--warnings", default=None, help="auto, always or never")
    @cell_magic
    def ra(self, line, cell):
        """Runs the cell as a query file over a tables file or the namespace's DataFrames."""
        args = parse_argstring(self.ra, line)
        namespace = self.shell.user_ns
        input_text, tables, input_name = None, None, "namespace"
        if args.tables:
            with open(args.tables, encoding="utf-8", errors="surrogateescape") as file:
                input_text = file.read()
            input_name = args.tables
        else:
            tables = _named_tables(cell, namespace)
        try:
            result = run(input_text, query=cell, tables=tables, steps=not args.no_tree,
                         input_name=input_name, query_name="cell", warnings=args.warnings)
        except RelqueryError as failed:
            return _Shown(error_html(failed), failed.stderr or str(failed))
        result.input_name, result.query_name = input_name, "cell"
        if args.output:
            try:
                namespace[args.output] = result.to_pandas()
            except ImportError:
                namespace[args.output] = result.table
        return _Shown(result_html(result), repr(result.table))


def load_ipython_extension(ipython):
    ipython.register_magics(RelqueryMagics)
