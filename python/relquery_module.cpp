// The Python module's native part, relquery._relquery: the command line's run and check over
// text held in memory, in the Python process, answered as plain dicts and lists that the
// module's Python part (relquery/__init__.py) wraps in classes.
//
// Texts of the input may hold any bytes: each comes back as a str decoded from UTF-8 with
// surrogate escapes, so bytes that are not UTF-8 survive a round trip through
// str.encode("utf-8", "surrogateescape"); the output file comes back as bytes.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "check/check.h"
#include "diag/catalogue.h"
#include "diag/diagnostic.h"
#include "diag/diagnostics.h"
#include "passes/steprecorder.h"
#include "passes/tablevalues.h"

namespace py = pybind11;
using namespace relquery;

namespace {

py::str text(std::string_view bytes) {
    PyObject* decoded = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                             "surrogateescape");
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::list texts(const std::vector<std::string>& items) {
    py::list list;
    for (const std::string& item : items) list.append(text(item));
    return list;
}

py::dict diagnosticdict(const diagnostic& found) {
    py::list notes;
    for (const diagnostic& note : found.notes) notes.append(diagnosticdict(note));
    py::list fixits;
    for (const fixit& fix : found.fixits) {
        fixits.append(py::make_tuple(fix.where.line, fix.where.column, fix.where.length,
                                     text(fix.replacement)));
    }
    const diagkind* kind = kindof(found.id);
    py::dict result;
    result["id"] = kind ? py::object(py::str(std::string(kind->id))) : py::object(py::none());
    result["name"] = kind ? py::object(py::str(std::string(kind->name))) : py::object(py::none());
    result["group"] = kind ? py::object(py::str(std::string(kind->group))) : py::object(py::none());
    result["level"] = levelword(found.level);
    result["line"] = found.where.line;
    result["column"] = found.where.column;
    result["length"] = found.where.length;
    result["message"] = text(found.message);
    result["in_query_file"] = found.inqueryfile;
    result["notes"] = std::move(notes);
    result["fixits"] = std::move(fixits);
    return result;
}

py::list diagnosticlist(const std::vector<diagnostic>& found) {
    py::list list;
    for (const diagnostic& each : found) list.append(diagnosticdict(each));
    return list;
}

// A table's name, its columns in declaration order as (name, type), its row count and the
// values of its rows as held, in the same order.
py::dict tabledict(const tablevalues& table) {
    std::vector<std::size_t> order = table.declared;
    if (order.size() != table.columns.size()) {
        order.clear();
        for (std::size_t i = 0; i < table.columns.size(); ++i) order.push_back(i);
    }
    py::list columns;
    for (std::size_t at : order) {
        columns.append(py::make_tuple(text(table.columns[at].name), text(table.columns[at].type)));
    }
    py::list rows;
    for (const auto& row : table.values) {
        py::list values;
        for (std::size_t at : order) values.append(at < row.size() ? text(row[at]) : py::str());
        rows.append(std::move(values));
    }
    py::dict result;
    result["name"] = text(table.name);
    result["columns"] = std::move(columns);
    result["rowcount"] = table.rows;
    result["rows"] = std::move(rows);
    return result;
}

py::dict stepdict(const evalstep& step, bool withtable) {
    py::dict result;
    result["parent"] = step.parent;
    result["op"] = text(step.op);
    result["line"] = step.where.line;
    result["column"] = step.where.column;
    result["length"] = step.where.length;
    result["name"] = text(step.name);
    result["columns"] = texts(step.columns);
    result["rowcount"] = step.rows;
    result["table"] = withtable ? py::object(tabledict(step.table)) : py::object(py::none());
    return result;
}

// The options as the command line reads them, around the two paths; the input's path is the
// name that messages give it.
commandline readoptions(const std::vector<std::string>& options, const std::string& inputname) {
    std::vector<std::string> args = {"relquery"};
    args.insert(args.end(), options.begin(), options.end());
    args.emplace_back("--");
    args.push_back(inputname);
    args.emplace_back("output.txt");
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return parsecommandline(static_cast<int>(argv.size()), argv.data());
}

// One run of `input` with the command line's options; `queryfile` is the text of the query
// file that a --query= option names. Every row of every table comes back unless `keptrows`
// is given.
py::dict runinput(const py::bytes& input, const std::vector<std::string>& options,
                  const std::string& inputname, const std::optional<py::bytes>& queryfile,
                  bool keepsteps, std::optional<std::size_t> keptrows) {
    commandline parsed = readoptions(options, inputname);
    if (parsed.what == commandline::action::badoption ||
        parsed.what == commandline::action::usage) {
        throw py::value_error(parsed.problem);
    }
    if (parsed.what != commandline::action::run) {
        throw py::value_error("--help and --version are not options of a run");
    }
    parsed.options.keepsteps = keepsteps;
    auto inputbytes = std::string_view(input);
    std::string querytext = queryfile ? std::string(*queryfile) : std::string();
    inmemory how;
    how.tablesasvalues = true;
    how.keptrows = keptrows.value_or(std::numeric_limits<std::size_t>::max());
    how.queryfile = querytext;
    runreport report;
    {
        py::gil_scoped_release unlocked;
        runonbytes(inputbytes, parsed.options, report, how);
    }
    py::dict result;
    result["status"] = report.status;
    result["output"] = py::bytes(report.output);
    result["stdout"] = text(report.out);
    result["stderr"] = text(report.err);
    result["trace"] = text(report.trace);
    result["expanded"] = text(report.expanded);
    result["diagnostics"] = diagnosticlist(report.diagnostics);
    py::list datafiles;
    for (const auto& [name, bytes] : report.datafiles) {
        datafiles.append(py::make_tuple(text(name), py::bytes(bytes)));
    }
    result["datafiles"] = std::move(datafiles);
    py::list steps;
    for (const evalstep& step : report.steps) steps.append(stepdict(step, keepsteps));
    result["steps"] = std::move(steps);
    py::list inputs;
    for (const tablevalues& table : report.inputs) inputs.append(tabledict(table));
    result["inputs"] = std::move(inputs);
    result["result"] = report.status == 0 ? py::object(tabledict(report.result)) : py::none();
    return result;
}

py::dict answerdict(const answer& given) {
    py::dict result;
    result["status"] = given.status;
    result["messages"] = text(given.messages);
    result["diagnostics"] = diagnosticlist(given.diagnostics);
    result["query"] = text(given.query);
    result["result"] = given.status == 0 ? py::object(tabledict(given.result)) : py::none();
    return result;
}

py::list rowlist(const std::vector<rowvalues>& rows) {
    py::list list;
    for (const rowvalues& row : rows) list.append(texts(row));
    return list;
}

// A query as text: a query file's (`isfile`) or a one-line query, named by `label`.
querysource querygiven(std::string label, std::string textgiven, bool isfile) {
    querysource query;
    query.label = std::move(label);
    query.text = std::move(textgiven);
    query.isfile = isfile;
    return query;
}

// The check of a submission against a reference over one test database's text.
py::dict checkqueries(const std::string& reference, bool referenceisfile,
                      const std::string& submission, bool submissionisfile, const py::bytes& tables,
                      const std::string& tablesname, bool bypositions, bool counterexample) {
    querysource ref = querygiven("<reference>", reference, referenceisfile);
    querysource sub = querygiven("<submission>", submission, submissionisfile);
    tablesfile database{tablesname, std::string(tables), false};
    checkoptions options;
    options.match = bypositions ? columnmatch::positions : columnmatch::names;
    options.counterexample = counterexample;
    databasecheck done;
    {
        py::gil_scoped_release unlocked;
        done = checkone(ref, sub, database, options);
    }
    py::dict result;
    result["verdict"] = verdictname(done);
    result["status"] = checkstatus({done});
    result["reference"] = answerdict(done.reference);
    result["submission"] = answerdict(done.submission);
    result["missing_rows"] = rowlist(done.said.rows.missing);
    result["extra_rows"] = rowlist(done.said.rows.extra);
    result["missing_columns"] = texts(done.said.columns.missing);
    result["extra_columns"] = texts(done.said.columns.extra);
    if (done.example) {
        py::dict example;
        example["input"] = text(done.example->input);
        example["rows"] = done.example->rows;
        example["smallest"] = done.example->smallest;
        example["reference"] = answerdict(done.example->reference);
        example["submission"] = answerdict(done.example->submission);
        result["counterexample"] = std::move(example);
    } else {
        result["counterexample"] = py::none();
    }
    return result;
}

}  // namespace

PYBIND11_MODULE(_relquery, module) {
    module.doc() = "relquery's run and check, in this process";
    module.attr("version") = RELQUERY_VERSION;
    module.def("run", &runinput, py::arg("input"), py::arg("options"), py::arg("inputname"),
               py::arg("queryfile"), py::arg("keepsteps"), py::arg("keptrows"));
    module.def("check", &checkqueries, py::arg("reference"), py::arg("referenceisfile"),
               py::arg("submission"), py::arg("submissionisfile"), py::arg("tables"),
               py::arg("tablesname"), py::arg("bypositions"), py::arg("counterexample"));
}
