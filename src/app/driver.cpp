#include "app/driver.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "app/options.h"
#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "eval/parstree.h"
#include "io/linereader.h"
#include "io/outputfile.h"
#include "io/tracefile.h"
#include "passes/sqlscript.h"
#include "passes/steprecorder.h"
#include "table/datatable.h"
#include "table/outbuffer.h"

namespace {

// Evaluation recurses once per nesting level of the query; this stack holds the deepest
// query allowed several times over (about 20 MB in an optimised build, 70 MB with
// sanitizers). Only the pages actually used are ever backed by memory.
constexpr std::size_t kEvaluationStack = std::size_t{256} << 20;

struct loaded {
    std::string query;
    std::vector<parstree::table> tables;
    std::vector<long> headerlines;     // the input file's line of each table's header
    steprecorder* recorder = nullptr;  // told of every step, when the run is watched
    parstree::table result;
    // Where warnings go, when the run looks for them (null otherwise); the header lines are
    // then kept too, for the warnings that show them.
    std::vector<diagnostic>* warnings = nullptr;
    std::vector<std::string> headertexts;
};

// A table that has the name of an earlier one can never be reached by a query, which always
// finds the first.
void warnrepeatedname(loaded& run, std::unordered_map<std::string, std::size_t>& firstofname) {
    std::size_t index = run.tables.size() - 1;
    std::string name = run.tables[index]->tablename();
    auto [first, added] = firstofname.emplace(name, index);
    if (added) return;
    auto place = [&](std::size_t table, severity level, std::string message) {
        diagnostic about;
        about.level = level;
        about.message = std::move(message);
        about.line = run.headerlines[table];
        std::string_view text = run.headertexts[table];
        about.column = static_cast<long>(std::min(text.find_first_not_of(' '), text.size())) + 1;
        about.length = std::max<std::size_t>(name.size(), 1);
        return about;
    };
    diagnostic warning = place(index, severity::warning,
                               "a table named " + quoted(name) +
                                   " came before; a query always finds that one, never this one");
    warning.notes.push_back(place(first->second, severity::note, "the first table of that name"));
    run.warnings->push_back(std::move(warning));
}

// The query is the first line. Then blocks follow: a header line and its value lines, up to
// a line that is empty or holds only blanks. Such lines between blocks are skipped.
void load(linereader& in, loaded& run) {
    std::string_view line;
    if (in.next(line)) run.query = line;
    std::shared_ptr<datatable> current;
    std::unordered_map<std::string, std::size_t> firstofname;
    while (in.next(line)) {
        bool blank = line.find_first_not_of(' ') == std::string_view::npos;
        if (current && !blank) {
            current->addline(line, in.number());
        } else if (current) {
            current.reset();
        } else if (!blank) {
            current = std::make_shared<datatable>(line, in.number());
            run.tables.push_back(current);
            run.headerlines.push_back(in.number());
            if (run.warnings) {
                run.headertexts.emplace_back(line);
                warnrepeatedname(run, firstofname);
            }
        }
    }
}

void evaluatehere(loaded& run) {
    parstree tree(run.tables, run.query, run.warnings, run.recorder);
    run.result = tree.result();
}

bool write(const loaded& run, outbuffer& out) {
    out.put(run.query);
    out.put("\n\n");
    for (const auto& table : run.tables) {
        if (!out.good()) return false;
        table->print(out);
    }
    run.result->print(out);
    return out.flush();
}

void* runwork(void* work) {
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

// Runs `work` on a thread with a stack deep enough for the nesting limit; an exception
// thrown there is thrown again here.
void onbigstack(const std::function<void()>& work) {
    std::exception_ptr error;
    std::function<void()> guarded = [&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kEvaluationStack);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, runwork, &guarded);
    pthread_attr_destroy(&attributes);
    if (started != 0) throw std::bad_alloc();
    pthread_join(thread, nullptr);
    if (error) std::rethrow_exception(error);
}

// A query nests at most one level per byte, so a short one fits the ordinary stack (even a
// sanitizer build's, at about 1.4 KB a level) and needs no thread of its own.
constexpr std::size_t kShortQuery = 4096;

void evaluate(loaded& run) {
#ifdef __EMSCRIPTEN__
    // WebAssembly runs on one thread, whose stack the module's build sizes for the deepest
    // query.
    evaluatehere(run);
    return;
#endif
    // Recording takes more stack a level, so a recorded run always gets the deep stack.
    if (run.query.size() < kShortQuery && !run.recorder) {
        evaluatehere(run);
    } else {
        onbigstack([&run] { evaluatehere(run); });
    }
}

// How the input file is named in diagnostics.
std::string inputname(const runoptions& options) {
    if (options.inputpath == "-") return "<stdin>";
    return options.inputpath.empty() ? "<input>" : options.inputpath;
}

// The streams of a run: a failure's fixed message opens its stream; standard error then
// holds the warnings (when shown) and the failure's diagnostic, each on lines of their own.
void tellstreams(loaded& run, std::vector<diagnostic>& warnings, failure* stop, bool showwarnings,
                 const runoptions& options, runreport& result) {
    std::string path = inputname(options);
    sourcelines lines;
    lines.add(1, run.query);
    for (std::size_t i = 0; i < run.headertexts.size(); ++i) {
        lines.add(run.headerlines[i], run.headertexts[i]);
    }
    std::string diagnostics;
    for (diagnostic& warning : warnings) {
        inheritplaces(warning);
        if (showwarnings) diagnostics += render(warning, path, lines);
    }
    result.diagnostics = std::move(warnings);
    if (!stop) {
        result.err = std::move(diagnostics);
        return;
    }
    if (!stop->detail.message.empty()) {
        // A failure about a line whose text it does not carry (the SQL translation's) shows
        // no snippet.
        if (stop->detail.line > 1 && !stop->sourceline.empty())
            lines.add(stop->detail.line, stop->sourceline);
        inheritplaces(stop->detail);
        diagnostics += render(stop->detail, stop->path.empty() ? path : stop->path, lines);
        result.diagnostics.push_back(std::move(stop->detail));
    }
    (stop->where == channel::out ? result.out : result.err) = stop->message;
    bool openline = !result.err.empty() && result.err.back() != '\n';
    if (openline && !diagnostics.empty()) result.err += '\n';
    result.err += diagnostics;
}

// Runs `body`, turning every way a run can fail into its messages and status 1. Warnings
// are looked for when `collect` is set, and written to standard error when `show` is.
int guarded(const std::function<void(loaded&)>& body, const runoptions& options, bool collect,
            bool show, runreport& result) {
    loaded run;
    std::vector<diagnostic> warnings;
    if (collect) run.warnings = &warnings;
    try {
        body(run);
        tellstreams(run, warnings, nullptr, show, options, result);
        return 0;
    } catch (failure& stop) {
        tellstreams(run, warnings, &stop, show, options, result);
    } catch (const std::bad_alloc&) {
        result.err = kOutOfMemory;
    } catch (const std::length_error&) {
        result.err = kOutOfMemory;
    }
    return 1;
}

// Messages are written as far as they can be; there is nobody left to tell of a failure.
void writeall(int fd, const std::string& text) {
    int error = 0;
    writefully(fd, text.data(), text.size(), error);
}

// "-" is standard input, which is read but not closed.
void readfile(const std::string& path, loaded& run) {
    if (path == "-") {
        linereader in(STDIN_FILENO);
        load(in, run);
        return;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failsystem(kInputError, "cannot open the input file", errno);
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        failsystem(kInputError, "cannot read the input file", error);
    }
    try {
        linereader in(fd);
        load(in, run);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// Writes `body` to the output file, or to standard output for "-"; either only once the run
// has succeeded, so a failed run leaves no partial output behind. A trace is put in place
// just before the output, after everything that can fail but the final rename.
void writetohere(const std::string& path, const std::function<bool(outbuffer&)>& body,
                 tracefile* trace) {
    if (path == "-") {
        int error = 0;
        outbuffer buffer([&error](const char* bytes, std::size_t size) {
            return writefully(STDOUT_FILENO, bytes, size, error);
        });
        if (!body(buffer)) failsystem(kOutputError, "cannot write standard output", error);
        if (trace) trace->commit();
        return;
    }
    outputfile file(path);
    outbuffer buffer(
        [&file](const char* bytes, std::size_t size) { return file.write(bytes, size); });
    if (!body(buffer)) failsystem(kOutputError, "cannot write the output file", file.error());
    if (trace) trace->commit();
    file.commit();
}

// The same; its failures name the output.
void writeto(const std::string& path, const std::function<bool(outbuffer&)>& body,
             tracefile* trace = nullptr) {
    try {
        writetohere(path, body, trace);
    } catch (failure& stop) {
        if (stop.path.empty()) stop.path = path == "-" ? "<stdout>" : path;
        throw;
    }
}

void writeoutput(const loaded& run, const std::string& path, tracefile* trace) {
    writeto(
        path, [&run](outbuffer& out) { return write(run, out); }, trace);
}

bool watched(const runoptions& options) {
    return options.explain || !options.tracepath.empty() || options.keepsteps;
}

// The SQL script in place of the output file. Its translation walks the query as deep as
// the evaluation did, so it gets the same deep stack.
std::unique_ptr<sqlscript> translate(const loaded& run, const runoptions& options) {
    std::unique_ptr<sqlscript> script;
    onbigstack([&] {
        script = std::make_unique<sqlscript>(sqlsource{run.query, run.tables, run.headerlines},
                                             options.dialect, options.sqlnodata);
    });
    return script;
}

}  // namespace

int runcommandline(int argc, const char* const* argv) {
    commandline parsed = parsecommandline(argc, argv);
    switch (parsed.what) {
        case commandline::action::help:
            writeall(STDOUT_FILENO, helptext());
            return 0;
        case commandline::action::version:
            writeall(STDOUT_FILENO, std::string("relquery ") + RELQUERY_VERSION + "\n");
            return 0;
        case commandline::action::badoption:
            writeall(STDERR_FILENO, parsed.problem + "\n");
            return 2;
        case commandline::action::usage:
            writeall(STDERR_FILENO, kUsageMessage);
            return 1;
        case commandline::action::run:
            break;
    }
    const runoptions& options = parsed.options;
    // Warnings are only looked for when they will be shown, so a run without them costs
    // nothing more.
    bool show = options.warnings == warnmode::always ||
                (options.warnings == warnmode::automatic && ::isatty(STDERR_FILENO) == 1);
    runreport result;
    int status = guarded(
        [&](loaded& run) {
            readfile(options.inputpath, run);
            std::unique_ptr<tracefile> trace;
            if (!options.tracepath.empty()) trace = std::make_unique<tracefile>(options.tracepath);
            steprecorder recorder(false, trace ? &trace->out() : nullptr);
            if (watched(options)) run.recorder = &recorder;
            evaluate(run);
            if (options.sql) {
                auto script = translate(run, options);
                writeto(
                    options.outputpath, [&](outbuffer& to) { return script->write(to); },
                    trace.get());
            } else {
                writeoutput(run, options.outputpath, trace.get());
            }
            if (options.explain) result.out = explaintree(run.query, recorder, *run.result);
        },
        options, show, show, result);
    writeall(STDOUT_FILENO, result.out);
    writeall(STDERR_FILENO, result.err);
    return status;
}

// In memory, warnings are collected whenever they are not turned off; the text of standard
// error shows them as it would when it is not a terminal. A trace goes to report.trace
// instead of a file: an in-memory run writes no file.
int runonbytes(std::string_view input, const runoptions& options, runreport& report) {
    report = runreport{};
    auto intotext = [](std::string& text) {
        return [&text](const char* bytes, std::size_t size) {
            text.append(bytes, size);
            return true;
        };
    };
    report.status = guarded(
        [&](loaded& run) {
            linereader in(input);
            load(in, run);
            std::unique_ptr<outbuffer> trace;
            if (!options.tracepath.empty())
                trace = std::make_unique<outbuffer>(intotext(report.trace));
            steprecorder recorder(options.keepsteps, trace.get());
            if (watched(options)) run.recorder = &recorder;
            evaluate(run);
            outbuffer buffer(intotext(report.output));
            if (options.sql) {
                translate(run, options)->write(buffer);
            } else {
                write(run, buffer);
            }
            if (trace) trace->flush();
            if (options.explain) report.out = explaintree(run.query, recorder, *run.result);
            if (options.keepsteps) report.steps = recorder.takesteps();
        },
        options, options.warnings != warnmode::never, options.warnings == warnmode::always, report);
    if (report.status != 0) {
        report.output.clear();
        report.trace.clear();
    }
    return report.status;
}

int runonbytes(std::string_view input, std::string& output, std::string& out, std::string& err) {
    runreport report;
    int status = runonbytes(input, runoptions{}, report);
    output = std::move(report.output);
    out = std::move(report.out);
    err = std::move(report.err);
    return status;
}

std::vector<std::shared_ptr<const datatable>> loadtables(std::string_view input,
                                                         std::string& query) {
    loaded run;
    linereader in(input);
    load(in, run);
    query = std::move(run.query);
    return std::move(run.tables);
}
