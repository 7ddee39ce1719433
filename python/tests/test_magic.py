"""The %%ra magic through IPython's own shell: a tables file, DataFrames of the namespace,
-o, the drawn tree and diagnostics with carets."""

import os
import pathlib

import pytest

pytest.importorskip("IPython")
pd = pytest.importorskip("pandas")

from IPython.testing.globalipapp import start_ipython  # noqa: E402

SOURCE = pathlib.Path(os.environ.get("RELQUERY_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


@pytest.fixture(scope="module")
def shell():
    ip = start_ipython()
    ip.run_line_magic("load_ext", "relquery")
    return ip


def html_of(shown):
    return shown._repr_html_()


def test_cell_over_a_tables_file_shows_the_table_and_the_tree(shell):
    cell = "Top = select(Rating, EQ(stars, '5'));\nproject(natjoin(Critic, Top), name);\n"
    tables = str(SOURCE / "examples" / "queryfiles" / "films.txt")
    html = html_of(shell.run_cell_magic("ra", f"{tables} -o top", cell))
    assert "<table" in html and "<td>Ana</td>" in html
    assert "<svg" in html and ">natjoin<" not in html and ">select<" in html
    top = shell.user_ns["top"]
    assert list(top.columns) == ["name"] and "Ana" in set(top["name"])


def test_cell_over_dataframes_of_the_namespace(shell):
    shell.user_ns["Emp"] = pd.DataFrame({"eid": [1, 2], "dept": ["db", "os"]})
    shell.user_ns["unused"] = pd.DataFrame({"x": [1]})
    shown = shell.run_cell_magic("ra", "-o out --no-tree", "select(Emp, EQ(dept, 'os'))")
    html = html_of(shown)
    assert "<svg" not in html and "<td>os</td>" in html
    assert shell.user_ns["out"].values.tolist() == [[2, "os"]]
    # The stored result is a table for the next cell.
    again = html_of(shell.run_cell_magic("ra", "", "project(out, eid)"))
    assert "<td>2</td>" in again


def test_failure_shows_the_messages_with_carets(shell):
    shell.user_ns["Emp"] = pd.DataFrame({"eid": [1, 2], "dept": ["db", "os"]})
    shell.user_ns.pop("missing", None)
    shown = shell.run_cell_magic("ra", "-o missing", "project(Emp, salary)")
    html = html_of(shown)
    assert "cell:1:14: error:" in html
    assert "|              ^~~~~~" in html
    assert "missing" not in shell.user_ns
