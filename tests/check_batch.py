"""The batch's result files, read as the pipelines that take them read them: the JSON
results, the JUnit XML through xml.etree, and Gradescope's results.json by its documented
fields (score; tests, each with name, score, max_score, output and visibility)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

VISIBILITY = {"visible", "hidden", "after_due_date", "after_published"}
VERDICTS = {"same answer", "different columns", "different rows", "the submission fails",
            "the reference fails", "the tables do not load"}


def run(binary, *args):
    done = subprocess.run([binary, "check", *args], capture_output=True, text=True)
    assert done.returncode == 0, (args, done.returncode, done.stderr)
    return done.stdout


def checkjson(path):
    results = json.load(open(path, encoding="utf-8"))
    names = [each["name"] for each in results["exercises"]]
    assert names == ["passed", "names"], names
    byname = {each["name"]: each for each in results["submissions"]}
    assert set(byname) == {"alice", "bob", "eve & <co>"}, set(byname)
    for submission in results["submissions"]:
        assert [each["name"] for each in submission["exercises"]] == names
        assert submission["max_score"] == 3.5
        assert submission["score"] == sum(each["score"] for each in submission["exercises"])
        for exercise in submission["exercises"]:
            for database in exercise["databases"]:
                assert database["verdict"] in VERDICTS, database["verdict"]
    assert byname["alice"]["score"] == 3.5
    bob = byname["bob"]["exercises"]
    rows = bob[0]["databases"][0]
    assert rows["verdict"] == "different rows"
    assert rows["rows"]["missing_count"] == 3 and rows["rows"]["extra_count"] == 0
    assert rows["counterexample"]["rows"] == 2 and rows["counterexample"]["smallest"] is True
    assert rows["counterexample"]["input"].startswith("project(")
    assert bob[1]["databases"][0]["columns"]["extra"] == ["sid int"]
    eve = byname["eve & <co>"]["exercises"]
    assert eve[0]["databases"][0]["verdict"] == "the submission fails"
    failed = eve[1]["databases"][0]["submission"]
    assert 'no column "na\\x01me"' in failed["messages"], failed
    assert failed["diagnostics"] and failed["diagnostics"][0]["level"] == "error"


def checkjunit(path):
    root = ElementTree.parse(path).getroot()
    assert root.tag == "testsuites"
    suites = {suite.get("name"): suite for suite in root}
    assert set(suites) == {"alice", "bob", "eve & <co>"}, set(suites)
    for suite in root:
        cases = suite.findall("testcase")
        assert int(suite.get("tests")) == len(cases) == 2
        assert int(suite.get("failures")) == len(suite.findall("testcase/failure"))
        assert int(suite.get("errors")) == len(suite.findall("testcase/error"))
    assert int(suites["alice"].get("failures")) == 0
    assert int(suites["bob"].get("failures")) == 2
    failure = suites["bob"].find("testcase/failure")
    assert failure.get("message") == "different rows"
    assert "on these 2 rows the answer keeps" in failure.text


def checkgradescope(path, score):
    results = json.load(open(path, encoding="utf-8"))
    assert isinstance(results["score"], (int, float)) and results["score"] == score
    assert len(results["tests"]) == 2
    for test in results["tests"]:
        assert isinstance(test["name"], str)
        assert isinstance(test["score"], (int, float))
        assert isinstance(test["max_score"], (int, float))
        assert isinstance(test["output"], str)
        assert test["visibility"] in VISIBILITY
    assert sum(test["score"] for test in results["tests"]) == score


def main():
    binary, fixture = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    try:
        out = os.path.join(work, "results")
        summary = run(binary, "--manifest=" + os.path.join(fixture, "manifest.txt"),
                      os.path.join(fixture, "subs"), "--json=" + out + ".json",
                      "--junit=" + out + ".xml")
        lines = summary.splitlines()
        assert lines[0].split() == ["submission", "passed", "names", "score"], lines
        assert lines[1].startswith("alice") and lines[1].endswith("3.5/3.5"), lines
        checkjson(out + ".json")
        checkjunit(out + ".xml")
        for name, score in (("alice", 3.5), ("bob", 0)):
            run(binary, "--manifest=" + os.path.join(fixture, "manifest.txt"),
                os.path.join(fixture, "subs", name), "--gradescope=" + out + "-" + name + ".json")
            checkgradescope(out + "-" + name + ".json", score)
    finally:
        shutil.rmtree(work)
    print("the JSON, JUnit and Gradescope results read as they should")


main()
