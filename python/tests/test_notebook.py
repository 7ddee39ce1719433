"""The example notebook runs top to bottom in a real kernel, and its cells show what they
say they show."""

import os
import pathlib

import pytest

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")
pytest.importorskip("ipykernel")

SOURCE = pathlib.Path(os.environ.get("RELQUERY_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
NOTEBOOK = SOURCE / "examples" / "relquery.ipynb"


def outputs_of(cell):
    texts = []
    for output in cell.get("outputs", []):
        data = output.get("data", {})
        texts.append(data.get("text/html", "") + data.get("text/plain", "") + output.get("text", ""))
    return "\n".join(texts)


def test_example_notebook_runs_and_shows_results(tmp_path):
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    client = nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3",
                                     resources={"metadata": {"path": str(NOTEBOOK.parent)}})
    client.execute()
    code = [cell for cell in notebook.cells if cell.cell_type == "code"]
    errors = [o for cell in code for o in cell.get("outputs", []) if o.get("output_type") == "error"]
    assert not errors, errors
    shown = {cell.metadata.get("tags", ["?"])[0]: outputs_of(cell) for cell in code
             if cell.metadata.get("tags")}
    assert "<td>Ana</td>" in shown["result"] and "<svg" in shown["result"]
    assert "<td>Rashomon</td>" in shown["dataframes"]
    assert "^" in shown["diagnostics"] and "error:" in shown["diagnostics"]
    assert "same" in shown["check"]
