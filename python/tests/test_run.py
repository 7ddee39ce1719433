"""relquery.run and relquery.check from Python: results as values, the output file's bytes,
diagnostics as data, DataFrames and rows in and out."""

import os
import pathlib

import pytest

import relquery

SOURCE = pathlib.Path(os.environ.get("RELQUERY_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLES = SOURCE / "examples"

INPUT = """project(select(R, GT(a, '1')), b, a)

R(a int, b char(4))
1,'x'
2,'y'
3,'z'
"""


def test_run_gives_the_table_and_the_exact_output_file():
    result = relquery.run(INPUT)
    assert result.table.name == "R"
    # Declaration order, as the projection names them; ints where the type says int.
    assert result.table.columns == [("b", "char(4)"), ("a", "int")]
    assert result.table.rows == [("y", 2), ("z", 3)]
    assert [table.name for table in result.inputs] == ["R"]
    # The output file: the query, the input table and the result, columns in byte order.
    assert result.output == (b"project(select(R, GT(a, '1')), b, a)\n\n"
                             b"R(a int, b char(4))\n1,'x'\n2,'y'\n3,'z'\n\n"
                             b"R(a int, b char(4))\n2,'y'\n3,'z'\n\n")


def test_output_matches_the_program_on_the_bundled_example(tmp_path):
    import subprocess

    binary = os.environ.get("RELQUERY_BINARY")
    if not binary:
        pytest.skip("RELQUERY_BINARY not set")
    out = tmp_path / "out.txt"
    subprocess.run([binary, str(EXAMPLES / "courses.txt"), str(out)], check=True)
    result = relquery.run((EXAMPLES / "courses.txt").read_text())
    assert result.output == out.read_bytes()


def test_query_file_with_sugar_words_and_steps():
    result = relquery.run(query_file=EXAMPLES / "queryfiles" / "02-five-star-ratings.ra",
                          input_text=(EXAMPLES / "queryfiles" / "films.txt").read_text(),
                          steps=True)
    assert result.table.name == "CriticRatingFilm"
    assert ("Ana", "Rashomon") in result.table.rows
    assert result.expanded.startswith("project(project(select(product(")
    assert result.output.decode().splitlines()[0] == result.expanded
    # Every step but the last names the step that used it; the last is the whole query.
    assert result.steps[-1].parent == -1
    assert all(0 <= s.parent < len(result.steps) for s in result.steps[:-1])
    assert result.steps[-1].table.rows[:1] == result.table.rows[:1]
    assert {s.op for s in result.steps} >= {"project", "select", "product", "rename", "table"}


def test_errors_raise_with_diagnostics_as_data():
    with pytest.raises(relquery.RelqueryError) as raised:
        relquery.run("project(select(R, EQ(c, '1')), a)\n\nR(a int, b char(4))\n1,'x'\n")
    error = raised.value
    assert error.status == 1
    [first] = [d for d in error.diagnostics if d.level == "error"]
    assert (first.line, first.column, first.length) == (1, 22, 1)
    assert first.message == 'table "R" has no column "c"'
    assert (first.id, first.name, first.group) == ("E0202", "no_column", "names")
    assert any("2 columns: a, b" in note.message for note in first.notes)
    # The text as the command line writes it, with the caret under the place.
    assert "^" in error.stderr and "input.txt:1:22" in error.stderr
    assert str(error) == '1:22: error: table "R" has no column "c" [E0202]'


def test_warnings_come_back_with_a_result_and_werror_fails():
    text = "select(R, EQ(a, a))\n\nR(a int)\n'1'\n"
    result = relquery.run(text)
    # The quoted value in an int column, then the column compared with itself.
    assert [d.level for d in result.diagnostics] == ["warning", "warning"]
    assert [d.id for d in result.diagnostics] == ["W0301", "W0110"]
    with pytest.raises(relquery.RelqueryError) as raised:
        relquery.run(text, werror=True)
    assert raised.value.diagnostics[0].level == "error"


@pytest.mark.parametrize("options, expected", [
    ({"sql": True}, b"CREATE"),
    ({"sql": True, "sql_dialect": "duckdb", "sql_style": "readable"}, b"SELECT"),
    ({"plan": "literal"}, b"R(a int, b char(4))"),
])
def test_options_are_the_command_lines(options, expected):
    assert expected in relquery.run(INPUT, **options).output


def test_bad_options_raise_value_error():
    with pytest.raises(ValueError, match="--sql-dialect takes"):
        relquery.run(INPUT, sql=True, sql_dialect="oracle")


def test_explain_and_trace_come_back_as_text():
    result = relquery.run(INPUT, explain=True, trace=True)
    assert result.stdout.startswith("project 1:1")
    assert "R(a int, b char(4))" in result.trace


def test_max_rows_keeps_the_count():
    result = relquery.run(INPUT, max_rows=1)
    assert (result.table.rowcount, len(result.table.rows)) == (2, 1)



def test_dataframes_in_and_out():
    pd = pytest.importorskip("pandas")
    people = pd.DataFrame({"pid": [1, 2, 3], "name": ["Ann", "O'Neil", "in  side"]})
    pets = pd.DataFrame({"owner": [1, 1, 3], "pet": ["cat", "dog, old", "eel"]})
    result = relquery.run(
        query="project(select(product(people, pets), EQ(pid, owner)), name, pet)",
        tables={"people": people, "pets": pets})
    frame = result.to_pandas()
    assert list(frame.columns) == ["name", "pet"]
    # Inner blanks and a comma in the last column survive the round trip.
    assert sorted(map(tuple, frame.values.tolist())) == [
        ("Ann", "cat"), ("Ann", "dog, old"), ("in  side", "eel")]
    # A quote inside a value too.
    assert relquery.run(query="select(people, EQ(pid, '2'))",
                        tables={"people": people}).table.rows == [(2, "O'Neil")]
    assert result.inputs[0].columns == [("pid", "int"), ("name", "char(8)")]
    # A result goes back in as a table with its own types.
    again = relquery.run(query="project(r, name)", tables={"r": frame})
    assert again.table.columns == [("name", "char(8)")]


@pytest.mark.parametrize("data, columns, error", [
    ([(1, "a,b", "c")], ["x", "y", "z"], "comma"),
    ([(1, None)], ["x", "y"], "NULL"),
    ([(1, "two\nlines")], ["x", "y"], "line break"),
    ([(1, " a")], ["x", "y"], "blank"),
    ([(1,)], ["x", "y"], "1 values for 2 columns"),
])
def test_rows_that_cannot_be_written_are_refused(data, columns, error):
    with pytest.raises(ValueError, match=error):
        relquery.table_block("T", data, columns)


def test_lists_of_rows_and_dicts():
    # One column of short values: each value line is padded to three characters, or it
    # would end the block.
    result = relquery.run(query="union(A, B)", tables={
        "A": (["v int"], [(1,), (22,)]),
        "B": [{"v": 3}],
    })
    assert result.table.rows == [(1,), (22,), (3,)]
    assert result.inputs[1].columns == [("v", "int")]


def test_values_that_are_not_utf8_round_trip():
    text = b"project(R, b)\n\nR(a int, b char(4))\n1,'\xff\xfe'\n"
    result = relquery.run(text)
    assert result.table.rows[0][0].encode("utf-8", "surrogateescape") == b"\xff\xfe"
    assert result.output.endswith(b"R(b char(4))\n'\xff\xfe'\n\n")


def test_check_from_python():
    folder = EXAMPLES / "check"
    same = relquery.check(folder / "passed.ra", folder / "right-join.ra", folder / "grades.txt")
    assert (same.verdict, same.status, same.passed) == ("same answer", 0, True)
    wrong = relquery.check(folder / "passed.ra", folder / "wrong-grade.ra", folder / "grades.txt")
    assert wrong.status == 1 and not wrong.passed
    assert wrong.missing_rows or wrong.extra_rows
    expected = (folder / "wrong-grade" / "grades.counterexample.txt").read_text()
    assert wrong.counterexample == expected


def test_check_of_a_failing_submission_carries_its_diagnostics():
    tables = {"R": (["a int"], [(1,), (2,)])}
    done = relquery.check("project(R, a)", "project(R, b)", tables)
    assert done.status == 3
    assert done.submission.result is None
    assert any('no column "b"' in d.message for d in done.submission.diagnostics)
