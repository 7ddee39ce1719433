"""The comparison job in sqlite3: a script for the sqlite3 shell that does
relquery's whole job on one input file.

The script imports the input file (every line, split at commas, into text
columns), finds the table blocks (a block starts at the first non-blank line
after a blank line and ends at the next blank line), loads each table into
its own table of text columns with the values cleaned as relquery cleans
them, runs the query as SQL, thins the result (first copy of each row kept,
in relquery's row order) and writes the query line, every input table and
the result in relquery's output layout.

What the script knows in advance is what a person translating the query by
hand would know: the query, and the tables' names, columns and types (the
workload's meta data). The values, block positions and row order all come
from the input file.

Limits of the import (the generated inputs and the self-check cases keep
them): no value holds a double quote, a comma or a newline; a value that
holds two or more single quotes has them as its first and last non-blank
characters; every value line holds as many values as its table has columns.

The plan kinds:
  echo       {"table": T}                          query T
  select     {"table": T, "terms": [...], "project": [cols] or None}
             select(T, AND(t1, AND(t2, ...))), optionally inside project(.., cols)
  symdiff    {"a": A, "b": B}                      union(minus(A, B), minus(B, A))
  product    {"a": A, "b": B}                      product(A, B)
  unionchain {"refs": [X0, X1, ...]}               union(X0, union(X1, ...))
A term is [op, left, right] with op one of EQ NEQ LT LTE GT GTE and each
operand ["col", name] or ["const", value].
"""

ORD_STEP = 100_000_000  # larger than any line number of an input file

SQL_OPS = {"EQ": "=", "NEQ": "<>", "LT": "<", "LTE": "<=", "GT": ">", "GTE": ">="}


def qident(name):
    return '"' + name.replace('"', '""') + '"'


def qstr(text):
    return "'" + text.replace("'", "''") + "'"


def tname(k):
    """SQL table holding the k-th table block of the input file."""
    return qident("t_%d" % k)


def sorted_cols(cols):
    """Columns in relquery's column order: byte order of the column name."""
    return sorted(cols, key=lambda c: c[0].encode())


def header(name, cols):
    return name + "(" + ", ".join(c + " " + t for c, t in sorted_cols(cols)) + ")"


def row_exprs(cols, prefix=""):
    """Output expressions of a row in column order: a value is quoted unless
    its column's type text contains "int"."""
    out = []
    for c, t in sorted_cols(cols):
        e = prefix + qident(c)
        out.append(e if "int" in t else "'''' || " + e + " || ''''")
    return out


def clean(x):
    """relquery's value cleaning: the first and last single quote become
    blanks, then blanks are trimmed at both ends (see the limits above)."""
    t = "trim(%s, ' ')" % x
    return (
        "CASE WHEN instr({x}, '''') = 0 THEN {t} "
        "WHEN length({x}) - length(replace({x}, '''', '')) = 1 "
        "THEN trim(replace({x}, '''', ' '), ' ') "
        "ELSE trim(substr({t}, 2, length({t}) - 2), ' ') END"
    ).format(x=x, t=t)


def operand(o):
    kind, v = o
    return qident(v) if kind == "col" else qstr(v)


def term_sql(term):
    op, left, right = term
    return "%s %s %s" % (operand(left), SQL_OPS[op], operand(right))


def projected_cols(cols, names):
    """The columns named, each once, in the order first named, with their types."""
    types = dict(cols)
    keep = []
    for c in names:
        if c not in keep:
            keep.append(c)
    return [[c, types[c]] for c in keep]


def result_name(meta):
    p = meta["plan"]
    k = meta["kind"]
    if k in ("echo", "select"):
        return p["table"]
    if k == "symdiff":
        return "%s - %s U %s - %s" % (p["a"], p["b"], p["b"], p["a"])
    if k in ("product", "join"):
        return p["a"] + p["b"]
    if k == "unionchain":
        return " U ".join(p["refs"])
    raise ValueError(k)


def build_script(meta, input_name, output_name):
    tables = meta["tables"]  # [[name, [[col, type], ...]], ...] in file order
    schema = {}
    first = {}
    for k, (name, cols) in enumerate(tables, start=1):
        schema.setdefault(name, cols)  # a name finds the first table of that name
        first.setdefault(name, k)

    def tn(name):
        return tname(first[name])

    width = max([len(cols) for _, cols in tables] + [1])
    L = []
    w = L.append
    w(".bail on")
    w("CREATE TABLE _lines(%s);" % ", ".join("c%d TEXT" % (i + 1) for i in range(width)))
    w(".mode csv")
    w('.separator "," "\\n"')
    w(".import %s _lines" % input_name)
    # Blank lines end blocks; the first non-blank line after one is a header.
    w("CREATE TABLE _blank(n INTEGER PRIMARY KEY);")
    w("INSERT INTO _blank SELECT rowid FROM _lines WHERE rowid > 1 AND c2 IS NULL AND trim(c1, ' ') = '';")
    w("CREATE TABLE _heads(k INTEGER PRIMARY KEY, s INTEGER, e INTEGER);")
    w(
        "INSERT INTO _heads(s) SELECT rowid FROM _lines WHERE (rowid = 2 OR rowid - 1 IN _blank) "
        "AND rowid > 1 AND NOT (c2 IS NULL AND trim(c1, ' ') = '') ORDER BY rowid;"
    )
    w(
        "UPDATE _heads SET e = coalesce((SELECT min(n) FROM _blank WHERE n > s), "
        "(SELECT max(rowid) + 1 FROM _lines));"
    )
    for k, (name, cols) in enumerate(tables, start=1):
        sc = sorted_cols(cols)
        w(
            "CREATE TABLE %s(seq INTEGER, %s);"
            % (tname(k), ", ".join(qident(c) + " TEXT" for c, _ in sc))
        )
        w(
            "INSERT INTO %s SELECT rowid, %s FROM _lines WHERE rowid > (SELECT s FROM _heads WHERE k = %d) "
            "AND rowid < (SELECT e FROM _heads WHERE k = %d);"
            % (tname(k), ", ".join(clean("c%d" % (i + 1)) for i in range(len(sc))), k, k)
        )

    # The result as a query giving (ord, columns...) plus its column list.
    kind, p = meta["kind"], meta["plan"]
    if kind == "echo":
        rcols = schema[p["table"]]
        src = "SELECT seq AS _ord, * FROM %s" % tn(p["table"])
    elif kind == "select":
        rcols = schema[p["table"]]
        cur = tn(p["table"])
        terms = p["terms"]
        chunk = 400  # SQLite limits expression depth; AND filters in sequence anyway
        step = 0
        while len(terms) > chunk:
            step += 1
            w(
                "CREATE TABLE _f%d AS SELECT * FROM %s WHERE %s;"
                % (step, cur, " AND ".join(term_sql(t) for t in terms[:chunk]))
            )
            cur, terms = "_f%d" % step, terms[chunk:]
        where = " AND ".join(term_sql(t) for t in terms) if terms else "1"
        src = "SELECT seq AS _ord, * FROM %s WHERE %s" % (cur, where)
        if p.get("project"):
            rcols = projected_cols(rcols, p["project"])
            src = "SELECT _ord, %s FROM (%s)" % (", ".join(qident(c) for c, _ in rcols), src)
    elif kind == "symdiff":
        a, b = p["a"], p["b"]
        rcols = schema[a]
        na = [qident(c) for c, _ in sorted_cols(schema[a])]
        nb = [qident(c) for c, _ in sorted_cols(schema[b])]
        # Indexes on both tables make each difference a hashed-like lookup.
        w("CREATE INDEX _ia ON %s(%s);" % (tn(a), ", ".join(na)))
        if tn(b) != tn(a):
            w("CREATE INDEX _ib ON %s(%s);" % (tn(b), ", ".join(nb)))

        def minus(x, xc, y, yc, base):
            # Rows of x with no equal row in y (values by position in column order).
            match = " AND ".join("_y.%s = _x.%s" % (cy, cx) for cx, cy in zip(xc, yc))
            return "SELECT %s_x.seq, %s FROM %s AS _x WHERE NOT EXISTS (SELECT 1 FROM %s AS _y WHERE %s)" % (
                base, ", ".join("_x." + c for c in xc), x, y, match)

        # Rows of b land in a's columns by position in column order.
        src = "SELECT * FROM (%s UNION ALL %s)" % (
            minus(tn(a), na, tn(b), nb, ""), minus(tn(b), nb, tn(a), na, "%d + " % ORD_STEP))
        src = "SELECT seq AS _ord, * FROM (%s)" % src
    elif kind == "product":
        a, b = p["a"], p["b"]
        rcols = schema[a] + schema[b]
        sel = ", ".join(
            "_A." + qident(c) if c in dict(schema[a]) else "_B." + qident(c) for c, _ in sorted_cols(rcols)
        )
        # Second operand's row is the outer loop, the first operand's the inner one.
        src = "SELECT _B.seq * %d + _A.seq AS _ord, %s FROM %s AS _B, %s AS _A" % (
            ORD_STEP,
            sel,
            tn(b),
            tn(a),
        )
    elif kind == "join":
        # The product's order, its rows kept where the keys agree, then the projection.
        a, b = p["a"], p["b"]
        rcols = projected_cols(schema[a] + schema[b], p["project"])
        sel = ", ".join(
            ("_A." if c in dict(schema[a]) else "_B.") + qident(c) for c, _ in sorted_cols(rcols)
        )
        on = " AND ".join("_A.%s = _B.%s" % (qident(x), qident(y)) for x, y in p["keys"])
        src = "SELECT _B.seq * %d + _A.seq AS _ord, %s FROM %s AS _B JOIN %s AS _A ON %s" % (
            ORD_STEP, sel, tn(b), tn(a), on)
    elif kind == "unionchain":
        refs = p["refs"]
        rcols = schema[refs[0]]
        n = len(sorted_cols(rcols))
        w(
            "CREATE TABLE _res(_ord INTEGER, %s);"
            % ", ".join(qident(c) + " TEXT" for c, _ in sorted_cols(rcols))
        )
        w("BEGIN;")
        for i, ref in enumerate(refs):
            rc = sorted_cols(schema[ref])[:n]
            w(
                "INSERT INTO _res SELECT %d + seq, %s FROM %s;"
                % (i * ORD_STEP, ", ".join(qident(c) for c, _ in rc), tn(ref))
            )
        w("COMMIT;")
        src = "SELECT * FROM _res"
    else:
        raise ValueError(kind)

    # Output in relquery's layout.
    w(".mode list")
    w('.separator "," "\\n"')
    w(".headers off")
    w(".output %s" % output_name)
    w("SELECT %s;" % qstr(meta["query"]))
    w("SELECT '';")
    for k, (name, cols) in enumerate(tables, start=1):
        w("SELECT %s;" % qstr(header(name, cols)))
        w("SELECT %s FROM %s ORDER BY seq;" % (", ".join(row_exprs(cols)), tname(k)))
        w("SELECT '';")
    w("SELECT %s;" % qstr(header(result_name(meta), rcols)))
    group = ", ".join(qident(c) for c, _ in sorted_cols(rcols))
    w(
        "SELECT %s FROM (%s) GROUP BY %s ORDER BY min(_ord);"
        % (", ".join(row_exprs(rcols)), src, group)
    )
    w("SELECT '';")
    w(".output stdout")
    return "\n".join(L) + "\n"
