"""The comparison job in DuckDB: an SQL script that does relquery's whole job
on one input file, run by `duckdb_run.mjs` (Node.js with the npm package
@duckdb/node-api) on two threads.

The script reads the input file as text, splits it into numbered lines, finds
the table blocks (runs of non-blank lines after the query line), splits each
value line at its commas and cleans the values as relquery does, runs the
query as SQL over the k-th block's rows, thins the result (first copy of each
row kept, in relquery's row order) and writes the query line, every input
table and the result in relquery's output layout with one COPY.

Like the sqlite3 job (sqlite_job.py), it knows only the query and the tables'
names, columns and types, and has the same limits on the values: no comma
inside a value, and single quotes only as in sqlite_job.py.
"""

import sqlite_job
from sqlite_job import (ORD_STEP, SQL_OPS, header, projected_cols, qident, qstr, result_name,
                        sorted_cols)


def clean(x):
    """relquery's value cleaning, as in the sqlite3 job."""
    t = "trim(%s, ' ')" % x
    return (
        "CASE WHEN strpos({x}, '''') = 0 THEN {t} "
        "WHEN length({x}) - length(replace({x}, '''', '')) = 1 "
        "THEN trim(replace({x}, '''', ' '), ' ') "
        "ELSE trim(substr({t}, 2, length({t}) - 2), ' ') END"
    ).format(x=x, t=t)


def row_text(cols, names):
    """The row text of relquery's printing: values in column order, a value
    quoted unless its column's type text contains "int", commas between."""
    parts = []
    for (_, t), n in zip(sorted_cols(cols), names):
        parts.append(n if "int" in t else "'''' || %s || ''''" % n)
    return " || ',' || ".join(parts) if parts else "''"


def positional(n):
    return ["v%d" % (i + 1) for i in range(n)]


def build_script(meta, input_name, output_name):
    tables = meta["tables"]  # [[name, [[col, type], ...]], ...] in file order
    first = {}
    for k, (name, _) in enumerate(tables, start=1):
        first.setdefault(name, k)
    schema = {name: cols for name, cols in reversed(tables)}
    width = max([len(cols) for _, cols in tables] + [1])
    L = []
    w = L.append
    # Runs of blank lines become one empty line; then the text splits into the query line
    # and the blocks, and each block into its header and value lines, numbered as they come.
    w(
        "CREATE TABLE _blocks AS SELECT unnest(b) AS block, generate_subscripts(b, 1) - 1 AS k FROM ("
        "SELECT string_split(regexp_replace(regexp_replace(content, '\\n[ \\n]*\\n', "
        "chr(10) || chr(10), 'g'), '\\n+$', ''), chr(10) || chr(10)) AS b FROM read_text(%s));"
        % qstr(input_name)
    )
    w(
        "CREATE TABLE _body AS SELECT k, unnest(l) AS line, generate_subscripts(l, 1) AS seq "
        "FROM (SELECT k, string_split(block, chr(10)) AS l FROM _blocks WHERE k > 0);"
    )
    # Every value line as (k, seq, v1 ... vW): values by position in column order.
    parts = ", ".join("split_part(line, ',', %d) AS p%d" % (i + 1, i + 1) for i in range(width))
    vals = ", ".join(clean("p%d" % (i + 1)) + " AS v%d" % (i + 1) for i in range(width))
    w("CREATE TABLE _rows AS SELECT k, seq, %s FROM (SELECT k, seq, %s FROM _body WHERE seq > 1);" % (vals, parts))

    def rows_of(name):
        return "(SELECT * FROM _rows WHERE k = %d)" % first[name]

    kind, p = meta["kind"], meta["plan"]
    if kind == "echo":
        rcols = schema[p["table"]]
        src = "SELECT seq AS _ord, * FROM %s" % rows_of(p["table"])
        rnames = positional(len(rcols))
    elif kind == "select":
        rcols = schema[p["table"]]
        pos = {c: "v%d" % (i + 1) for i, (c, _) in enumerate(sorted_cols(rcols))}

        def opnd(o):
            return pos[o[1]] if o[0] == "col" else qstr(o[1])

        where = " AND ".join("%s %s %s" % (opnd(l), SQL_OPS[op], opnd(r)) for op, l, r in p["terms"]) or "true"
        src = "SELECT seq AS _ord, * FROM %s WHERE %s" % (rows_of(p["table"]), where)
        rnames = positional(len(rcols))
        if p.get("project"):
            rcols = projected_cols(rcols, p["project"])
            rnames = [pos[c] for c, _ in sorted_cols(rcols)]
    elif kind == "symdiff":
        a, b = p["a"], p["b"]
        rcols = schema[a]
        v = positional(len(rcols))
        cols = ", ".join(v)

        def minus(x, y, base):
            return "SELECT %sseq AS _ord, %s FROM %s AS _x WHERE (%s) NOT IN (SELECT (%s) FROM %s)" % (
                base, cols, rows_of(x), cols, cols, rows_of(y))

        # NOT IN over rows: DuckDB plans it as an anti-join on all columns.
        src = "%s UNION ALL %s" % (minus(a, b, ""), minus(b, a, "%d + " % ORD_STEP))
        rnames = v
    elif kind == "product":
        a, b = p["a"], p["b"]
        rcols = schema[a] + schema[b]
        na, nb = len(schema[a]), len(schema[b])
        cols_a = ["_A.v%d AS a%d" % (i + 1, i) for i in range(na)]
        cols_b = ["_B.v%d AS b%d" % (i + 1, i) for i in range(nb)]
        src = "SELECT _B.seq * %d + _A.seq AS _ord, %s FROM %s AS _B, %s AS _A" % (
            ORD_STEP, ", ".join(cols_a + cols_b), rows_of(b), rows_of(a))
        # result columns in column order, each from its side
        ia = {c: "a%d" % i for i, (c, _) in enumerate(sorted_cols(schema[a]))}
        ib = {c: "b%d" % i for i, (c, _) in enumerate(sorted_cols(schema[b]))}
        rnames = [ia.get(c) or ib[c] for c, _ in sorted_cols(rcols)]
    elif kind == "join":
        # The product's order, its rows kept where the keys agree, then the projection.
        a, b = p["a"], p["b"]
        ia = {c: "_A.v%d" % (i + 1) for i, (c, _) in enumerate(sorted_cols(schema[a]))}
        ib = {c: "_B.v%d" % (i + 1) for i, (c, _) in enumerate(sorted_cols(schema[b]))}
        rcols = projected_cols(schema[a] + schema[b], p["project"])
        names = sorted_cols(rcols)
        picked = ["%s AS r%d" % (ia.get(c) or ib[c], i) for i, (c, _) in enumerate(names)]
        on = " AND ".join("%s = %s" % (ia[x], ib[y]) for x, y in p["keys"])
        src = "SELECT _B.seq * %d + _A.seq AS _ord, %s FROM %s AS _B JOIN %s AS _A ON %s" % (
            ORD_STEP, ", ".join(picked), rows_of(b), rows_of(a), on)
        rnames = ["r%d" % i for i in range(len(names))]
    elif kind == "unionchain":
        refs = p["refs"]
        rcols = schema[refs[0]]
        rnames = positional(len(rcols))
        w("CREATE TABLE _chain(i BIGINT, k BIGINT);")
        w("INSERT INTO _chain VALUES %s;" % ", ".join("(%d, %d)" % (i, first[r]) for i, r in enumerate(refs)))
        src = "SELECT _c.i * %d + _r.seq AS _ord, _r.* FROM _chain AS _c JOIN _rows AS _r ON _r.k = _c.k" % ORD_STEP
    else:
        raise ValueError(kind)

    # The output: (section, order, line) sorted, written with one COPY.
    parts = ["SELECT 0 AS s, 0 AS o, %s AS line" % qstr(meta["query"]), "SELECT 0, 1, ''"]
    for k, (name, cols) in enumerate(tables, start=1):
        parts.append("SELECT %d, -1, %s" % (k, qstr(header(name, cols))))
        parts.append("SELECT k, seq, %s FROM _rows WHERE k = %d" % (row_text(cols, positional(len(cols))), k))
        parts.append("SELECT %d, %d, ''" % (k, 2**62))
    last = len(tables) + 1
    group = ", ".join(rnames)
    parts.append("SELECT %d, -1, %s" % (last, qstr(header(result_name(meta), rcols))))
    parts.append(
        "SELECT %d, o, %s FROM (SELECT %s, min(_ord) AS o FROM (%s) GROUP BY %s)"
        % (last, row_text(rcols, rnames), group, src, group)
    )
    parts.append("SELECT %d, %d, ''" % (last, 2**62))
    w(
        "COPY (SELECT line FROM (%s) ORDER BY s, o) TO %s "
        "(FORMAT csv, HEADER false, QUOTE '', ESCAPE '', DELIMITER '\\x01', NULLSTR '');"
        % (" UNION ALL ".join(parts), qstr(output_name))
    )
    return "\n".join(L) + "\n"
