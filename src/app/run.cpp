// The one run, and the adapter that runs it on an input held in memory.
#include "app/run.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "eval/parstree.h"
#include "notation/commands.h"
#include "notation/expander.h"
#include "passes/querylint.h"
#include "passes/sqlscript.h"
#include "passes/tablewarnings.h"
#include "passes/textbook.h"
#include "passes/warnings.h"
#include "query/foreign.h"
#include "query/queryfile.h"
#include "table/toolarge.h"

namespace relquery {

namespace {

// Evaluation recurses once per nesting level of the query; this stack holds the deepest
// query allowed several times over (about 20 MB in an optimised build, 70 MB with
// sanitizers). Only the pages actually used are ever backed by memory.
constexpr std::size_t kEvaluationStack = std::size_t{256} << 20;

// A query nests at most one level per byte, so a short one fits the ordinary stack of 8 MB
// and needs no thread of its own: a sanitizer build takes about 1.6 KB a level, and 2.5 KB
// when observers watch each step. (Writing SQL takes up to 3.9 KB a level, but only after
// evaluation succeeded, which takes at least five bytes a level.)
constexpr std::size_t kShortQuery = 4096;
constexpr std::size_t kShortObservedQuery = 2048;
// Reading and expanding a query file recurse once a level too, in larger frames, and a level
// takes at least three bytes: "f(" and ")".
constexpr std::size_t kShortQueryFile = 1024;

struct loaded {
    std::string query;
    std::vector<std::unique_ptr<datatable>> tables;
    std::vector<long> headerlines;  // the input file's line of each table's header
    // Kept when the run looks for warnings, for the warnings that show them.
    std::vector<std::string> headertexts;
    std::vector<keptline> valuelines;  // the value lines that warnings show
    std::vector<diagnostic> warnings;
    // Line 2 when it is the first table's header, and the first blank line after the query
    // (0 for none): a query written over several lines shows in them.
    std::string secondline;
    long firstblank = 0;
    // With a query file: its text, what it was read into and where the pieces of its
    // expansion came from.
    std::string queryfiletext;
    std::unique_ptr<queryfile> file;
    std::shared_ptr<const sourcemap> map;
    std::optional<failure> shapefailure;  // what the expansion found wrong with the query
    std::shared_ptr<const boundfile> bound;
};

// A table that has the name of an earlier one can never be reached by a query, which always
// finds the first.
void warnrepeatedname(loaded& run, std::unordered_map<std::string, std::size_t>& firstofname) {
    std::size_t index = run.tables.size() - 1;
    std::string name = run.tables[index]->tablename();
    auto [first, added] = firstofname.emplace(name, index);
    if (added) return;
    auto at = [&](std::size_t table) {
        std::string_view text = run.headertexts[table];
        long column = static_cast<long>(std::min(text.find_first_not_of(' '), text.size())) + 1;
        return place{run.headerlines[table], column, std::max<std::size_t>(name.size(), 1)};
    };
    diagnostic warning = aboutplace(diagid::repeated_table, at(index), {quoted(name)});
    warning.notes.push_back(
        aboutplace(severity::note, "the first table of that name", at(first->second)));
    run.warnings.push_back(std::move(warning));
}

// The query is the first line. Then blocks follow: a header line and its value lines, up to
// a line that is empty or holds only blanks. Such lines between blocks are skipped.
void load(linereader& in, loaded& run, bool warn, const rowtuning& tuning) {
    std::string_view line;
    if (in.next(line)) run.query = line;
    datatable* current = nullptr;
    std::unordered_map<std::string, std::size_t> firstofname;
    std::optional<valuewarnings> values;  // when warnings are looked for
    while (in.next(line)) {
        bool blank = line.find_first_not_of(' ') == std::string_view::npos;
        if (blank && run.firstblank == 0) run.firstblank = in.number();
        if (current && !blank) {
            current->addline(line, in.number());
            if (values) values->look(line, in.number());
        } else if (current) {
            current = nullptr;
            if (values) values->finish();
        } else if (!blank) {
            run.tables.push_back(std::make_unique<datatable>(line, in.number(), tuning));
            current = run.tables.back().get();
            run.headerlines.push_back(in.number());
            if (in.number() == 2) run.secondline = line;
            if (warn) {
                run.headertexts.emplace_back(line);
                warnheadernames(line, in.number(), run.warnings);
                if (in.number() == 2 && !run.file && !startscomment(run.query)) {
                    warnsecondquery(line, run.warnings);
                }
                warnrepeatedname(run, firstofname);
                values.emplace(*current, run.warnings, run.valuelines);
            }
        }
    }
    if (current && values) values->finish();
}

bool write(const loaded& run, const datatable& result, outbuffer& out) {
    out.put(run.query);
    out.put("\n\n");
    for (const auto& table : run.tables) {
        if (!out.good()) return false;
        table->print(out);
    }
    result.print(out);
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

// Reading, evaluating and translating the query recurse once per nesting level; a text
// shorter than `shortsize` cannot nest deep enough to need more than the ordinary stack.
void deeply(std::size_t size, std::size_t shortsize, const std::function<void()>& work) {
#ifdef __EMSCRIPTEN__
    // WebAssembly runs on one thread, whose stack the module's build sizes for the deepest
    // query.
    work();
    return;
#endif
    if (size < shortsize) {
        work();
    } else {
        onbigstack(work);
    }
}

// The warnings at the level the options map them to, errors first; the silenced ones go.
void mapseverities(std::vector<diagnostic>& warnings, const runoptions& options) {
    severitymap map = severitiesof(options);
    std::vector<diagnostic> kept;
    for (diagnostic& warning : warnings) {
        std::optional<severity> level = map.levelof(warning);
        if (!level) continue;
        warning.level = *level;
        kept.push_back(std::move(warning));
    }
    std::stable_partition(kept.begin(), kept.end(),
                          [](const diagnostic& what) { return what.level == severity::error; });
    warnings = std::move(kept);
}

// A warning that the failure already says, as itself or as one of its notes, is not said
// again after it.
void dropsaid(const diagnostic& failure, std::vector<diagnostic>& warnings) {
    auto says = [](const diagnostic& said, const diagnostic& warning) {
        return said.where.line == warning.where.line && said.where.column == warning.where.column &&
               said.message.find(warning.message) != std::string::npos;
    };
    std::erase_if(warnings, [&](const diagnostic& warning) {
        if (says(failure, warning)) return true;
        return std::any_of(failure.notes.begin(), failure.notes.end(),
                           [&](const diagnostic& note) { return says(note, warning); });
    });
}

// How the input file is named in diagnostics.
std::string inputname(const runoptions& options) {
    if (options.inputpath == "-") return "<stdin>";
    return options.inputpath.empty() ? "<input>" : options.inputpath;
}

std::string queryfilename(const runoptions& options) {
    if (options.querypath == "-") return "<stdin>";
    return options.querypath.empty() ? "<query>" : options.querypath;
}

// The streams of a run: a failure's fixed message opens its stream; standard error then
// holds the warnings (when shown) and the failure's diagnostic, each on lines of their own.
void tellstreams(loaded& run, failure* stop, const runoptions& options, bool showwarnings,
                 runreport& report) {
    std::string path = inputname(options);
    sourcelines lines;
    lines.add(1, run.query);
    if (!run.secondline.empty()) lines.add(2, run.secondline);
    for (std::size_t i = 0; i < run.headertexts.size(); ++i) {
        lines.add(run.headerlines[i], run.headertexts[i]);
    }
    for (const keptline& kept : run.valuelines) lines.add(kept.number, kept.text);
    sourcelines querylines;
    std::string_view querytext = run.queryfiletext;
    for (long number = 1;; ++number) {
        std::size_t feed = querytext.find('\n');
        std::string_view line = querytext.substr(0, feed);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        querylines.add(number, line);
        if (feed == std::string_view::npos) break;
        querytext.remove_prefix(feed + 1);
    }
    auto fileof = [&](const diagnostic& what, std::string_view file) {
        return what.inqueryfile ? queryfilename(options) : std::string(file);
    };
    auto rendered = [&](const diagnostic& what, const std::string& file) {
        return render(what, file, what.inqueryfile ? querylines : lines);
    };
    mapseverities(run.warnings, options);
    bool failed = stop && !stop->detail.message.empty();
    if (failed) {
        // A failure about a line whose text it does not carry (the SQL translation's) shows
        // no snippet.
        if (stop->sourcelinenumber > 1) lines.add(stop->sourcelinenumber, stop->sourceline);
        inheritplaces(stop->detail);
        dropsaid(stop->detail, run.warnings);
    }
    // The error leads and the warnings follow; only --werror's own error, which says what
    // became of the warnings, comes after them.
    bool leads = failed && stop->detail.id != diagid::warnings_as_errors;
    std::vector<saiddiagnostic> said;
    if (leads)
        said.push_back(
            {stop->detail, fileof(stop->detail, stop->path.empty() ? path : stop->path)});
    for (diagnostic& warning : run.warnings) {
        inheritplaces(warning);
        if (showwarnings) said.push_back({warning, fileof(warning, path)});
    }
    if (failed && !leads) said.push_back({stop->detail, fileof(stop->detail, path)});
    std::string diagnostics;
    for (const saiddiagnostic& each : said) diagnostics += rendered(each.what, each.file);
    report.diagnostics = std::move(run.warnings);
    if (failed) report.diagnostics.push_back(std::move(stop->detail));
    report.said = std::move(said);
    if (!stop) {
        report.err = std::move(diagnostics);
        return;
    }
    (stop->where == channel::out ? report.out : report.err) = stop->message;
    if (stop->where == channel::err) report.fixed = stop->message;
    bool openline = !report.err.empty() && report.err.back() != '\n';
    if (openline && !diagnostics.empty()) report.err += '\n';
    report.err += diagnostics;
}

// With --werror (or -Werror=GROUP), a run whose warnings became errors fails after
// evaluation, before anything is written. They are shown as errors; this last one, placed
// nowhere, says why.
void failonwarnings(std::vector<diagnostic>& warnings, const runoptions& options) {
    mapseverities(warnings, options);
    std::size_t errors = static_cast<std::size_t>(
        std::count_if(warnings.begin(), warnings.end(),
                      [](const diagnostic& what) { return what.level == severity::error; }));
    if (errors == 0) return;
    std::string which = errors == 1 ? "the warning above an error"
                                    : "the " + std::to_string(errors) + " warnings above errors";
    failure stop;
    stop.detail.id = diagid::warnings_as_errors;
    stop.detail.message = say(diagid::warnings_as_errors, {which});
    throw stop;
}

// Failures of the query file's reading and expansion are placed in it.
void aboutqueryfile(const std::function<void()>& work) {
    try {
        work();
    } catch (failure& stop) {
        stop.detail.inqueryfile = true;
        throw;
    }
}

// The query file is read, and its grammar checked, before the input is loaded.
void readqueryfile(const runtargets& targets, loaded& run) {
    run.queryfiletext = targets.queryfile();
    aboutqueryfile([&] {
        deeply(run.queryfiletext.size(), kShortQueryFile,
               [&] { run.file = std::make_unique<queryfile>(run.queryfiletext); });
    });
}

// The query file's expansion becomes the query, as if it stood on the input's first line.
void expandqueryfile(const runoptions& options, const runtargets& targets, loaded& run,
                     runreport& report) {
    expansion expanded;
    aboutqueryfile([&] {
        deeply(run.queryfiletext.size(), kShortQueryFile,
               [&] { expanded = expand(*run.file, run.tables, queryfilename(options)); });
    });
    run.query = std::move(expanded.line);
    run.map = std::move(expanded.map);
    run.bound = std::move(expanded.bound);
    report.expanded = run.query;
    report.expectedshape = std::move(expanded.shape);
    run.shapefailure = std::move(expanded.failed);
    if (!targets.lookforwarnings) return;
    for (diagnostic& warning : expanded.warnings) {
        warning.inqueryfile = true;
        run.warnings.push_back(std::move(warning));
    }
}

// Past this a step's comment is cut.
constexpr std::size_t kCommentWidth = 80;

// An expression of the query file on one line, from its tokens, as far as a comment shows
// it (a little past `most` bytes).
void writtenform(const queryfile& file, int index, std::string& out, std::size_t most) {
    if (out.size() > most) return;
    const ranode& node = file.node(index);
    out += file.text(node.first);
    if (node.shape == ranode::form::arrow) {
        out += " -> ";
        out += file.text(node.second);
    }
    if (node.shape != ranode::form::call) return;
    out += "(";
    for (std::size_t k = 0; k < node.args.size() && out.size() <= most; ++k) {
        if (k > 0) out += ", ";
        writtenform(file, node.args[k], out, most);
    }
    out += ")";
}

// Whether the rows of an intersect's or a divide's operands can be equal, as the expansion
// compares them: by their row texts, in which a column holding "char" is quoted. Where they
// cannot, the SQL writes the expansion as it is.
bool rowsmeet(const boundfile& bound, const ranode& sugar, bool byname) {
    const datatable* first = bound.node(sugar.args[0]).schema.get();
    const datatable* second = bound.node(sugar.args[1]).schema.get();
    if (!first || !second) return false;
    const auto& a = first->columns();
    const auto& b = second->columns();
    bool meet = true;
    for (std::size_t k = 0; k < b.size(); ++k) {
        const column* same = byname ? first->find(b[k].colname()) : k < a.size() ? &a[k] : nullptr;
        meet &= same && same->ischar() == b[k].ischar();
    }
    return meet;
}

// The statements and sugar words of the query file, by the pieces of the one-line query that
// they stand for.
sqlorigins originsof(const loaded& run) {
    sqlorigins found;
    const boundfile& bound = *run.bound;
    const queryfile& file = *bound.file;
    for (const sourcemap::span& piece : run.map->spans()) {
        sqlorigin origin;
        if (piece.statement >= 0) {
            const rastatement& statement =
                file.statements()[static_cast<std::size_t>(piece.statement)];
            origin.statement = piece.statement;
            origin.name = file.text(statement.name);
            origin.text = origin.name + " = ";
            writtenform(file, statement.root, origin.text, kCommentWidth);
            origin.schema = bound.statements[static_cast<std::size_t>(piece.statement)].schema;
        } else {
            const boundnode& node = bound.node(piece.sugar);
            switch (node.word->which) {
                case command::join:
                    origin.what = sqlorigin::kind::join;
                    break;
                case command::natjoin:
                    origin.what = sqlorigin::kind::natjoin;
                    origin.shared = node.natural.shared;
                    break;
                case command::intersect:
                    origin.what = sqlorigin::kind::intersect;
                    break;
                case command::divide:
                    origin.what = sqlorigin::kind::divide;
                    break;
                default:
                    continue;
            }
            origin.schema = node.schema;
            bool sets =
                origin.what == sqlorigin::kind::intersect || origin.what == sqlorigin::kind::divide;
            bool byname = origin.what == sqlorigin::kind::divide;
            if (!origin.schema || (sets && !rowsmeet(bound, file.node(piece.sugar), byname))) {
                continue;
            }
        }
        found.at[{piece.offset, piece.length}].push_back(std::move(origin));
    }
    // Calls by the place of their head, which is where a traced piece of the one-line query
    // points when it is a whole call of the file.
    auto calls = std::make_shared<std::map<std::pair<long, long>, int>>();
    for (std::size_t i = 0; i < file.nodecount(); ++i) {
        const ranode& node = file.node(static_cast<int>(i));
        if (node.shape != ranode::form::call) continue;
        calls->emplace(std::pair{node.first.where.line, node.first.where.column},
                       static_cast<int>(i));
    }
    found.written = [&run, &file, calls](std::size_t offset, std::size_t length) {
        place where = run.map->trace(offset, length).where;
        auto call = calls->find({where.line, where.column});
        if (call == calls->end()) return std::string();
        std::string text;
        writtenform(file, call->second, text, kCommentWidth);
        return text;
    };
    return found;
}

// A diagnostic about the one-line query a query file expanded to (one placed on line 1, or
// with a note there) is moved into that file.
void remap(const loaded& run, diagnostic& what) {
    if (!run.map) return;
    bool aboutquery = what.where.line == 1;
    for (const diagnostic& note : what.notes) aboutquery = aboutquery || note.where.line == 1;
    if (!aboutquery) return;
    run.map->remap(what);
    what.inqueryfile = true;
}

// The fix-it of a piece in another notation, as a one-line query or a query file writes it.
// A one-line query spells out the words of query files: the piece is expanded over the
// tables when that is short enough to read, and else is shown as a query file writes it.
std::string foreignfix(const foreignpiece& found, notationhome home, const loaded& run,
                       diagnostic& said) {
    if (home == notationhome::queryfile || !found.filewords || !found.readback) {
        return found.rewritten;
    }
    constexpr std::size_t kReadable = 160;
    try {
        queryfile piece(found.rewritten + ";");
        expansion expanded = expand(piece, run.tables, "<query>");
        if (expanded.line.size() <= kReadable) return expanded.line;
    } catch (const failure&) {
        // Not expandable over these tables: the query file's form still says what to write.
    }
    said.notes.push_back(aboutplace(
        severity::note,
        "natjoin, join, intersect, divide and a -> x stand in query files: run this one with "
        "--query=FILE, or --expand=FILE to see its one-line form",
        {}));
    return found.rewritten;
}

// The first piece of the query (or the query file) written in another notation, as a
// diagnostic at its place that names the notation and shows the piece in relquery's form.
std::optional<diagnostic> aboutforeign(const loaded& run, severity level) {
    bool infile = run.map != nullptr || !run.queryfiletext.empty();
    notationhome home = infile ? notationhome::queryfile : notationhome::oneline;
    std::string_view text = infile ? std::string_view(run.queryfiletext) : run.query;
    // The recogniser writes every expression it reads back: a huge generated query is no
    // student's hand-written other notation, and is left alone.
    constexpr std::size_t kLongest = std::size_t{64} << 10;
    if (text.size() > kLongest) return std::nullopt;
    std::optional<foreignpiece> found = findforeign(text, home);
    if (!found) return std::nullopt;
    long line = 1;
    std::size_t linestart = 0;
    for (std::size_t i = 0; i < found->at; ++i) {
        if (text[i] == '\n') {
            ++line;
            linestart = i + 1;
        }
    }
    std::size_t lineend = std::min(text.find('\n', found->at), text.size());
    if (lineend > found->at && text[lineend - 1] == '\r') --lineend;
    std::size_t length = std::max<std::size_t>(std::min(found->length, lineend - found->at), 1);
    diagnostic said;
    std::string piece = foreignfix(*found, home, run, said);
    const std::vector<std::string>& args = found->args;
    std::string message = args.empty()       ? say(found->which, {piece})
                          : args.size() == 1 ? say(found->which, {args[0], piece})
                                             : say(found->which, {args[0], args[1], piece});
    said.id = found->which;
    said.level = level;
    said.message = std::move(message);
    said.where = {line, static_cast<long>(found->at - linestart) + 1, length};
    said.inqueryfile = infile;
    // The fix-it replaces the student's piece, when it stands on the line of the finding.
    std::size_t pieceend = found->pieceat + found->piecelength;
    bool oneline = found->pieceat >= linestart && pieceend <= lineend && found->piecelength > 0;
    // A one-line query's fix-it in a query file's words would not mend it.
    bool mends = infile || !found->filewords || piece != found->rewritten;
    if (found->readback && oneline && mends) {
        said.fixits.push_back(
            {{line, static_cast<long>(found->pieceat - linestart) + 1, found->piecelength}, piece});
    }
    return said;
}

// Drops the warnings from `from` on that overlap the foreign piece: they say what the reader
// made of it.
void dropmisreadings(loaded& run, std::size_t from, const diagnostic& foreign) {
    auto overlaps = [&](const diagnostic& warning) {
        if (warning.inqueryfile != foreign.inqueryfile) return false;
        if (warning.where.line != foreign.where.line) return false;
        long begin = warning.where.column;
        long end = begin + static_cast<long>(std::max<std::size_t>(warning.where.length, 1));
        long fbegin = foreign.where.column;
        long fend = fbegin + static_cast<long>(foreign.where.length);
        return begin < fend && fbegin < end;
    };
    std::size_t kept = std::min(from, run.warnings.size());
    run.warnings.erase(std::remove_if(run.warnings.begin() + static_cast<std::ptrdiff_t>(kept),
                                      run.warnings.end(), overlaps),
                       run.warnings.end());
}

// Two pieces of other notations can still run: "R := select(...)" reads as a select, since
// its head holds "select", and "rename(S, c -> d)" of a one-column table names the table
// "c -> d". What the student wrote is a statement or a query file's rename: both are refused
// with the rest of the other notations, before anything is written.
void refusewhatran(loaded& run, std::size_t fromquery) {
    if (!mayassignorarrow(run.query)) return;
    std::optional<diagnostic> foreign = aboutforeign(run, severity::error);
    if (!foreign || (foreign->id != diagid::foreign_assignment_line &&
                     foreign->id != diagid::foreign_file_arrow)) {
        return;
    }
    dropmisreadings(run, fromquery, *foreign);
    failure stop;
    stop.detail = std::move(*foreign);
    throw stop;
}

// A query that fails because it is written in another notation (SQL, the textbook's signs,
// infix conditions...) is told so: the error replaces what the reader made of it. The fixed
// message of the failure, if any, stays. True when it did.
bool leadwithforeign(failure& stop, loaded& run, std::size_t fromquery) {
    if (stop.detail.message.empty()) return false;
    std::optional<diagnostic> said = aboutforeign(run, severity::error);
    if (!said) return false;
    stop.detail = std::move(*said);
    stop.sourceline.clear();
    stop.sourcelinenumber = 0;
    stop.path.clear();
    // The warnings about the query were about what the reader made of it.
    bool infile = stop.detail.inqueryfile;
    auto aboutquery = [&](const diagnostic& warning) {
        return warning.inqueryfile || (!infile && warning.where.line == 1);
    };
    std::size_t kept = std::min(fromquery, run.warnings.size());
    run.warnings.erase(std::remove_if(run.warnings.begin() + static_cast<std::ptrdiff_t>(kept),
                                      run.warnings.end(), aboutquery),
                       run.warnings.end());
    return true;
}

// An evaluation failure inside a query file's expansion is worded in the one-line query's
// words ("minus needs..."); the expansion met the same failure at the same place in the
// file's words ("intersect needs..."), which are what the student wrote.
void inwrittenwords(const loaded& run, failure& stop) {
    if (!run.shapefailure || !stop.detail.inqueryfile) return;
    const diagnostic& bound = run.shapefailure->detail;
    if (bound.message.empty() || bound.id != stop.detail.id) return;
    if (bound.where.line != stop.detail.where.line ||
        bound.where.column != stop.detail.where.column) {
        return;
    }
    stop.detail.message = bound.message;
}

// The query in textbook notation: on standard output when asked for, and both forms for the
// page, which keeps the steps. A query file is written as its statements.
void printtextbook(const runoptions& options, const loaded& run, const querytree& tree,
                   runreport& report) {
    if (!options.printquery && !options.keepsteps) return;
    auto form = [&](textbookform which) {
        std::string text;
        deeply(run.query.size(), kShortQuery,
               [&] { text = run.file ? textbook(*run.file, which) : textbook(tree, which); });
        return text;
    };
    if (options.printquery) report.out += form(*options.printquery) + "\n";
    if (options.keepsteps) {
        report.textbook = form(textbookform::unicode);
        report.textbooklatex = form(textbookform::latex);
    }
}

// Everything that can fail: load, read, evaluate, write.
void attempt(const runoptions& options, const runtargets& targets, loaded& run, runreport& report) {
    if (!options.querypath.empty()) {
        try {
            readqueryfile(targets, run);
        } catch (failure& stop) {
            if (stop.detail.inqueryfile) leadwithforeign(stop, run, 0);
            throw;
        }
    }
    try {
        std::unique_ptr<linereader> in = targets.input();
        load(*in, run, targets.lookforwarnings, targets.tuning);
    } catch (failure& stop) {
        if (!run.file) leadwithcontinuation(stop, run.query, run.firstblank);
        throw;
    }
    if (run.file) {
        try {
            expandqueryfile(options, targets, run, report);
        } catch (failure& stop) {
            leadwithforeign(stop, run, run.warnings.size());
            throw;
        }
        if (options.expand) {
            targets.output([&](outbuffer& to) {
                to.put(run.query);
                to.put("\n");
                return to.flush();
            });
            return;
        }
    }
    if (targets.evaluating) targets.evaluating();
    auto tree = std::make_shared<querytree>(run.query);
    report.tree = tree;
    outbuffer* trace = options.tracepath.empty() ? nullptr : &targets.trace();
    bool watched = options.explain || trace || options.keepsteps;
    std::function<place(const place&)> shown;
    if (run.map) shown = [&run](const place& online) { return run.map->mapped(online); };
    steprecorder recorder(*tree, options.keepsteps ? targets.keptrows : 0, trace, shown);
    std::size_t fromquery = run.warnings.size();
    // The input's lines around the query line tell only when the query stands there.
    querycontext context;
    if (!run.file && !run.headerlines.empty() && run.headerlines.front() == 2) {
        context.secondline = run.secondline;
    }
    std::vector<finding> findings;
    if (targets.lookforwarnings) {
        findings = lintquery(*tree, context);
        for (const finding& each : findings) {
            if (!each.leadonly) run.warnings.push_back(each.said);
        }
    }
    querywarnings warnings(*tree, run.warnings);
    std::vector<evalobserver*> observers;
    if (watched) observers.push_back(&recorder);
    if (targets.lookforwarnings) observers.push_back(&warnings);

    std::unique_ptr<datatable> result;
    std::vector<plannedjoin> joins;
    std::unique_ptr<sqlscript> script;
    try {
        deeply(run.query.size(), observers.empty() ? kShortQuery : kShortObservedQuery, [&] {
            parstree evaluation(run.tables, *tree, observers,
                                options.literal ? evalplan::literal : evalplan::planned);
            result = evaluation.result();
            joins = evaluation.joins();
        });
    } catch (failure& stop) {
        if (leadwithforeign(stop, run, fromquery)) throw;
        // The query's own mistake, when it has one, is said before what it led to.
        if (!targets.lookforwarnings) findings = lintquery(*tree, context);
        leadwithcause(stop, findings, run.warnings);
        for (std::size_t i = fromquery; i < run.warnings.size(); ++i) remap(run, run.warnings[i]);
        remap(run, stop.detail);
        inwrittenwords(run, stop);
        throw;
    }
    if (!run.file) refusewhatran(run, fromquery);
    for (std::size_t i = fromquery; i < run.warnings.size(); ++i) remap(run, run.warnings[i]);
    if (options.sql) {
        try {
            deeply(run.query.size(), kShortQuery, [&] {
                sqloptions how{options.dialect, options.sqlform, options.sqlnodata,
                               options.sqldata};
                sqlorigins origins;
                sqlsource source{*tree, run.tables, run.headerlines};
                if (run.bound && options.sqlform == sqlstyle::readable) {
                    origins = originsof(run);
                    source.origins = &origins;
                }
                script = std::make_unique<sqlscript>(source, how);
            });
        } catch (failure& stop) {
            remap(run, stop.detail);
            throw;
        }
    }
    failonwarnings(run.warnings, options);

    if (script) {
        const std::vector<sqldatafile>& files = script->datafiles();
        if (!files.empty()) {
            std::vector<std::string> names;
            for (const sqldatafile& file : files) names.push_back(file.name);
            targets.data(names, [&](std::size_t i, outbuffer& to) {
                return script->writedata(files[i], to);
            });
        }
        targets.output([&](outbuffer& to) { return script->write(to); });
    } else {
        targets.output([&](outbuffer& to) { return write(run, *result, to); });
    }
    if (options.explain)
        report.out = explaintree(recorder, *result) + explainjoins(recorder, joins);
    printtextbook(options, run, *tree, report);
    if (options.keepsteps) report.steps = recorder.takesteps();
    if (targets.tablesasvalues) {
        for (const auto& table : run.tables) {
            report.inputs.push_back(valuesof(*table, table->tablename(), targets.keptrows));
        }
        report.result = valuesof(*result, result->tablename(), targets.keptrows);
    }
}

}  // namespace

runreport run(const runoptions& options, const runtargets& targets) {
    runreport report;
    loaded run;
    try {
        attempt(options, targets, run, report);
        tellstreams(run, nullptr, options, targets.showwarnings, report);
        return report;
    } catch (failure& stop) {
        tellstreams(run, &stop, options, targets.showwarnings, report);
    } catch (const tabletoolarge& large) {
        report.err = kOutOfMemory;
        report.toolargerows = large.rows;
        report.toolargecolumns = large.columns;
        report.toolargethinning = large.thinning;
    } catch (const std::bad_alloc&) {
        report.err = report.fixed = kOutOfMemory;
    } catch (const std::length_error&) {
        report.err = report.fixed = kOutOfMemory;
    }
    report.status = 1;
    report.steps.clear();
    return report;
}

// In memory, warnings are collected whenever they are not turned off (always with --werror);
// the text of standard error shows them as it would when it is not a terminal. A trace goes
// to report.trace instead of a file: an in-memory run writes no file.
int runonbytes(std::string_view input, const runoptions& options, runreport& report,
               const inmemory& how) {
    std::string output, tracetext;
    auto intotext = [](std::string& text) {
        return [&text](const char* bytes, std::size_t size) {
            text.append(bytes, size);
            return true;
        };
    };
    outbuffer trace(intotext(tracetext), std::size_t{64} << 10);
    runtargets targets;
    targets.input = [input] { return std::make_unique<linereader>(input); };
    targets.trace = [&trace]() -> outbuffer& { return trace; };
    std::vector<std::pair<std::string, std::string>> datafiles;
    targets.data = [&](const std::vector<std::string>& names,
                       const std::function<bool(std::size_t, outbuffer&)>& body) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            datafiles.emplace_back(names[i], "");
            outbuffer buffer(intotext(datafiles.back().second));
            body(i, buffer);
        }
    };
    targets.output = [&](const std::function<bool(outbuffer&)>& body) {
        outbuffer buffer(intotext(output));
        body(buffer);
        trace.flush();
    };
    targets.queryfile = [&how] { return std::string(how.queryfile); };
    bool strict = severitiesof(options).makeserrors();
    targets.lookforwarnings = strict || options.warnings != warnmode::never;
    targets.showwarnings = strict || options.warnings == warnmode::always;
    targets.tablesasvalues = how.tablesasvalues;
    targets.keptrows = how.keptrows;
    targets.tuning = how.tuning;
    report = run(options, targets);
    if (report.status == 0) {
        report.output = std::move(output);
        report.trace = std::move(tracetext);
        report.datafiles = std::move(datafiles);
    }
    return report.status;
}

int runonbytes(std::string_view input, std::string& output, std::string& out, std::string& err,
               const rowtuning& tuning) {
    runreport report;
    inmemory how;
    how.tuning = tuning;
    int status = runonbytes(input, runoptions{}, report, how);
    output = std::move(report.output);
    out = std::move(report.out);
    err = std::move(report.err);
    return status;
}

}  // namespace relquery
