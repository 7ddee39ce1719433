// The command line: options and the input and output paths, in any order until `--`.
#include "app/options.h"

#include <getopt.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "diag/errors.h"
#include "diag/suggest.h"
#include "passes/sqlscript.h"

namespace relquery {

namespace {

enum longonly {
    kWarnings = 256,
    kExplain,
    kTrace,
    kSql,
    kSqlDialect,
    kSqlNoData,
    kSqlData,
    kSqlStyle,
    kWerror,
    kQuery,
    kExpand,
    kPlan,
    kDiagnosticsFormat,
    kExplainDiagnostic,
    kPrintQuery
};

const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"warnings", required_argument, nullptr, kWarnings},
    {"werror", no_argument, nullptr, kWerror},
    {"explain", no_argument, nullptr, kExplain},
    {"trace", required_argument, nullptr, kTrace},
    {"sql", no_argument, nullptr, kSql},
    {"sql-dialect", required_argument, nullptr, kSqlDialect},
    {"sql-no-data", no_argument, nullptr, kSqlNoData},
    {"sql-data", required_argument, nullptr, kSqlData},
    {"sql-style", required_argument, nullptr, kSqlStyle},
    {"query", required_argument, nullptr, kQuery},
    {"expand", required_argument, nullptr, kExpand},
    {"plan", required_argument, nullptr, kPlan},
    {"diagnostics-format", required_argument, nullptr, kDiagnosticsFormat},
    {"explain-diagnostic", required_argument, nullptr, kExplainDiagnostic},
    {"print-query", required_argument, nullptr, kPrintQuery},
    {nullptr, 0, nullptr, 0},
};

// getopt_long returns each path as this code when the option string starts with "-", so
// options may follow the paths whatever POSIXLY_CORRECT says, and argv is never reordered.
constexpr int kPath = 1;

// What the words said beyond the options themselves, for the checks that weigh them together.
struct wordsread {
    std::vector<std::string> paths;
    bool dialectgiven = false;
    bool stylegiven = false;
    bool traceseparate = false;  // --trace took its file from the next word, not after "="
};

commandline badoption(std::string problem) {
    commandline parsed;
    parsed.what = commandline::action::badoption;
    parsed.problem = "relquery: " + std::move(problem) + "; see relquery --help";
    return parsed;
}

// A group switch as -W takes it ("order", "no-order", "error=order"), into `options`.
bool setgroup(std::string_view word, runoptions& options) {
    severitymap read;
    if (!readgroupswitch(word, read)) return false;
    options.groups.push_back(read.groups.front());
    return true;
}

// --warnings= takes when warnings are shown (auto, always, never) and group switches, as a
// list separated by commas: --warnings=always,no-order.
bool setwarnings(std::string_view value, runoptions& options) {
    while (true) {
        std::string_view item = value.substr(0, value.find(','));
        if (item == "auto") {
            options.warnings = warnmode::automatic;
        } else if (item == "always") {
            options.warnings = warnmode::always;
        } else if (item == "never") {
            options.warnings = warnmode::never;
        } else if (!setgroup(item, options)) {
            return false;
        }
        if (item.size() == value.size()) return true;
        value.remove_prefix(item.size() + 1);
    }
}

bool setdialect(std::string_view value, runoptions& options) {
    if (value == "sqlite") {
        options.dialect = sqldialect::sqlite;
    } else if (value == "duckdb") {
        options.dialect = sqldialect::duckdb;
    } else if (value == "postgres" || value == "postgresql") {
        options.dialect = sqldialect::postgres;
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> withdashes(const std::vector<std::string>& names) {
    std::vector<std::string> written;
    for (const std::string& name : names) written.push_back("--" + name);
    return written;
}

// The long options that `name` abbreviates; getopt_long takes an abbreviation only when it is
// unique.
std::vector<std::string> abbreviated(std::string_view name) {
    std::vector<std::string> found;
    for (const option* known = kOptions; known->name; ++known) {
        if (std::string_view(known->name).substr(0, name.size()) == name) {
            found.emplace_back(known->name);
        }
    }
    return found;
}

// The long options closest to `name`, for a word that is no option: the option itself when
// it came with one dash only.
std::vector<std::string> closestoptions(std::string_view name) {
    std::vector<std::string_view> names;
    for (const option* known = kOptions; known->name; ++known) {
        if (name == known->name) return withdashes({known->name});
        names.emplace_back(known->name);
    }
    return withdashes(closestnames(name, names));
}

// Messages call relquery::quoted by its full name: for a std::string, argument-dependent
// lookup would pick std::quoted instead.

// The problem with an option word that getopt_long refused: a value given to an option that
// takes none, an abbreviation of several options, or no option at all, with the closest ones.
// A single "-" before a long name ("-werror") is read as a bundle of short options, so the
// word's first letter is what is unknown, unless the word is close to a long option.
std::string badword(std::string_view word, int shortoption) {
    bool islong = word.substr(0, 2) == "--";
    std::string_view name = word.substr(islong ? 2 : 1);
    name = name.substr(0, name.find('='));
    if (islong && shortoption != 0) {
        return "option --" + std::string(name) + " takes no value";
    }
    std::vector<std::string> meant = abbreviated(name);
    if (islong && !name.empty() && meant.size() > 1) {
        return "option " + relquery::quoted("--" + std::string(name)) + " is ambiguous (" +
               didyoumean(withdashes(meant)) + ")";
    }
    meant = closestoptions(name);
    if (!islong && meant.empty())
        return std::string("unknown option \"-") + char(shortoption) + "\"";
    std::string problem = "unknown option " + relquery::quoted(word);
    if (!meant.empty()) problem += " (" + didyoumean(meant) + ")";
    return problem;
}

// Reads every word: the options into `parsed`, the paths into `words`. Ends early, with what
// `parsed` then says, at --help, --version or a bad option.
bool readwords(int argc, const char* const* argv, commandline& parsed, wordsread& words) {
    runoptions& options = parsed.options;
    // getopt keeps its place in globals: start afresh, and let this function word every
    // message (":" and opterr).
    optind = 0;
    opterr = 0;
    auto* args = const_cast<char* const*>(argv);
    while (true) {
        int at = std::max(optind, 1);  // the word getopt_long reads now
        int code = getopt_long(argc, args, "-:hV", kOptions, nullptr);
        if (code == -1) break;
        std::string_view word = at < argc ? argv[at] : "";
        switch (code) {
            case kPath:
                words.paths.emplace_back(optarg);
                break;
            case 'h':
                parsed.what = commandline::action::help;
                return false;
            case 'V':
                parsed.what = commandline::action::version;
                return false;
            case kWarnings:
                if (!setwarnings(optarg, options)) {
                    parsed = badoption(
                        "--warnings takes auto, always, never or a group switch such as "
                        "no-order, not \"" +
                        std::string(optarg) + "\"");
                    return false;
                }
                break;
            case kWerror:
                options.werror = true;
                break;
            case kExplain:
                options.explain = true;
                break;
            case kPrintQuery:
                if (std::string_view(optarg) != "unicode" && std::string_view(optarg) != "latex") {
                    parsed = badoption("--print-query takes unicode or latex, not \"" +
                                       std::string(optarg) + "\"");
                    return false;
                }
                options.printquery = std::string_view(optarg) == "unicode" ? textbookform::unicode
                                                                           : textbookform::latex;
                break;
            case kTrace:
                options.tracepath = optarg;
                words.traceseparate = word.find('=') == std::string_view::npos;
                break;
            case kSql:
                options.sql = true;
                break;
            case kSqlDialect:
                if (!setdialect(optarg, options)) {
                    parsed = badoption("--sql-dialect takes sqlite, duckdb or postgres, not \"" +
                                       std::string(optarg) + "\"");
                    return false;
                }
                words.dialectgiven = true;
                break;
            case kSqlNoData:
                options.sqlnodata = true;
                break;
            case kSqlData:
                options.sqldata = optarg;
                if (options.sqldata.empty()) {
                    parsed = badoption("--sql-data needs a folder");
                    return false;
                }
                break;
            case kPlan:
                if (std::string_view(optarg) != "planned" &&
                    std::string_view(optarg) != "literal") {
                    parsed = badoption("--plan takes planned or literal, not \"" +
                                       std::string(optarg) + "\"");
                    return false;
                }
                options.literal = std::string_view(optarg) == "literal";
                break;
            case kSqlStyle:
                if (std::string_view(optarg) != "exact" && std::string_view(optarg) != "readable") {
                    parsed = badoption("--sql-style takes exact or readable, not \"" +
                                       std::string(optarg) + "\"");
                    return false;
                }
                options.sqlform =
                    std::string_view(optarg) == "exact" ? sqlstyle::exact : sqlstyle::readable;
                words.stylegiven = true;
                break;
            case kQuery:
            case kExpand:
                if (!options.querypath.empty()) {
                    parsed =
                        badoption("--query and --expand each name the query file: give only one");
                    return false;
                }
                options.querypath = optarg;
                options.expand = code == kExpand;
                // An empty value (a script's unset variable) would run the input's own query.
                if (options.querypath.empty()) {
                    parsed = badoption(std::string(code == kExpand ? "--expand" : "--query") +
                                       " needs a query file");
                    return false;
                }
                break;
            case kDiagnosticsFormat:
                if (std::string_view(optarg) != "text" && std::string_view(optarg) != "json") {
                    parsed = badoption("--diagnostics-format takes text or json, not \"" +
                                       std::string(optarg) + "\"");
                    return false;
                }
                options.jsondiagnostics = std::string_view(optarg) == "json";
                break;
            case kExplainDiagnostic:
                parsed.what = commandline::action::explaindiagnostic;
                parsed.diagnosticid = optarg;
                return false;
            case ':':
                parsed = badoption("option " + std::string(word) + " needs a value");
                return false;
            default:
                parsed = badoption(badword(word, optopt));
                return false;
        }
    }
    for (int i = optind; i < argc; ++i) words.paths.emplace_back(argv[i]);
    return true;
}

// True when the two paths name one file, whether it exists or not ("out.txt" and
// "./out.txt", or a link and its target). "-" is a standard stream, never a file.
bool samefile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    if (a == b) return true;
    auto resolved = [](const std::string& path, std::error_code& failed) {
        std::filesystem::path whole = std::filesystem::absolute(path, failed);
        return failed ? whole : std::filesystem::weakly_canonical(whole, failed);
    };
    std::error_code failed;
    auto first = resolved(a, failed);
    if (failed) return false;
    auto second = resolved(b, failed);
    return !failed && first == second;
}

// `--trace in.txt out.txt` gives the trace the input's path and leaves one path; `--trace
// --explain` names the trace "--explain". Both are taken for slips when the file came as the
// next word; with "=" the user meant it.
std::string tracetookaword(const runoptions& options, const wordsread& words) {
    if (!words.traceseparate) return {};
    const std::string& file = options.tracepath;
    bool optionlike = file.size() > 1 && file[0] == '-';
    if (words.paths.size() != 1 && !optionlike) return {};
    std::string problem = "--trace took " + relquery::quoted(file) + " as its file";
    if (!optionlike) problem += " and left one path";
    return problem + " (write --trace=FILE to name a trace file)";
}

// Options that only make sense together, and a trace file that would replace the input or
// be replaced by the output. Empty when all is well.
std::string misused(const commandline& parsed, const wordsread& words) {
    const runoptions& options = parsed.options;
    if (!options.sql && words.dialectgiven) return "--sql-dialect only applies with --sql";
    if (!options.sql && options.sqlnodata) return "--sql-no-data only applies with --sql";
    if (!options.sql && words.stylegiven) return "--sql-style only applies with --sql";
    if (!options.sql && !options.sqldata.empty()) return "--sql-data only applies with --sql";
    // The folder's path goes into the script, where the dialect's loader must be able to read it.
    if (!options.sqldata.empty()) {
        if (options.sqlnodata) return "--sql-data and --sql-no-data exclude each other";
        std::string problem = sqldatafolderproblem(options.sqldata, options.dialect);
        if (!problem.empty()) return problem;
    }
    bool queryfile = !options.querypath.empty();
    if (queryfile && words.paths.size() == 2 && samefile(options.querypath, words.paths[1])) {
        return "the output file would write over the query file " +
               relquery::quoted(options.querypath);
    }
    if (options.tracepath.empty()) return {};
    std::string problem = tracetookaword(options, words);
    if (!problem.empty() || words.paths.size() != 2) return problem;
    if (queryfile && samefile(options.tracepath, options.querypath)) {
        return "--trace would write over the query file " + relquery::quoted(options.querypath);
    }
    if (samefile(options.tracepath, words.paths[0])) {
        return "--trace would write over the input file " + relquery::quoted(words.paths[0]);
    }
    if (samefile(options.tracepath, words.paths[1])) {
        return "--trace names the output file " + relquery::quoted(words.paths[1]) +
               ", which would replace the trace";
    }
    return {};
}

// The -W words before "--" (-Werror, -WGROUP, -Wno-GROUP, -Werror=GROUP), read into
// `options` and left out of `kept`; getopt would read them as bundles of short options.
std::string readgroupwords(int argc, const char* const* argv, std::vector<const char*>& kept,
                           runoptions& options) {
    bool ended = false;
    for (int i = 0; i < argc; ++i) {
        std::string_view word = argv[i];
        ended = ended || word == "--";
        if (i == 0 || ended || word.substr(0, 2) != "-W") {
            kept.push_back(argv[i]);
            continue;
        }
        std::string_view what = word.substr(2);
        if (what == "error") {
            options.werror = true;
        } else if (!setgroup(what, options)) {
            std::string groups;
            for (std::string_view group : warninggroups()) {
                groups += (groups.empty() ? "" : ", ") + std::string(group);
            }
            return "unknown warning switch " + relquery::quoted(word) + " (the groups are " +
                   groups + ")";
        }
    }
    kept.push_back(nullptr);
    return {};
}

}  // namespace

severitymap severitiesof(const runoptions& options) {
    return severitymap{options.werror, options.groups};
}

commandline parsecommandline(int argc, const char* const* argv) {
    commandline parsed;
    wordsread words;
    std::vector<const char*> kept;
    std::string badgroup = readgroupwords(argc, argv, kept, parsed.options);
    if (!badgroup.empty()) return badoption(std::move(badgroup));
    argc = static_cast<int>(kept.size()) - 1;
    argv = kept.data();
    if (!readwords(argc, argv, parsed, words)) return parsed;
    std::string problem = misused(parsed, words);
    if (!problem.empty()) return badoption(std::move(problem));
    if (words.paths.size() != 2) {
        parsed.what = commandline::action::usage;
        return parsed;
    }
    parsed.options.inputpath = std::move(words.paths[0]);
    parsed.options.outputpath = std::move(words.paths[1]);
    if (parsed.options.querypath == "-" && parsed.options.inputpath == "-")
        return badoption("the query file and the input cannot both be standard input");
    return parsed;
}

std::string helptext() {
    return R"(Usage: relquery [OPTION]... INPUT OUTPUT
       relquery check [OPTION]... REFERENCE SUBMISSION TABLES...

Evaluates the relational-algebra query on the first line of INPUT over the tables
that follow it, and writes the query, every input table and the result table to
OUTPUT. OUTPUT is written only when the whole run succeeds. "-" as INPUT reads
standard input; "-" as OUTPUT writes standard output.

Options:
  -h, --help               show this help and exit
  -V, --version            show the version and exit
      --warnings=WHEN      write warnings about queries that probably do not mean
                           what they say: auto (when standard error is a
                           terminal, the default), always or never
      --werror             make every warning an error: the run fails with
                           status 1, writes nothing and shows the warnings as
                           errors, whatever --warnings says
  -Wno-GROUP, -Werror=GROUP
                           silence one group of warnings, or make it errors
                           (also --warnings=no-GROUP,error=GROUP)
      --diagnostics-format=FORMAT
                           text (the default), or json: the diagnostics as one
                           JSON document on standard error
      --explain-diagnostic=ID
                           explain a diagnostic, such as E0201, with a wrong and
                           a right example, and exit
      --explain            after a successful run, show on standard output how
                           the query was read, as a tree of steps
      --print-query=FORM   after a successful run, write the query on standard
                           output in textbook notation (σ, π, ρ, ×, ∪, −, ⋈, ∩, ÷):
                           unicode, or latex for math mode
      --trace=FILE         also write every intermediate table, in evaluation
                           order, to FILE
      --plan=HOW           planned (the default): a select over a product runs as
                           a join where its condition pairs columns of each side,
                           and a repeated expression runs once; literal: every
                           operator as written, one after the other. Both give
                           the same bytes
      --sql                write an SQL script that computes the same result
                           instead of the output file
      --sql-dialect=NAME   sqlite (the default), duckdb or postgres
      --sql-no-data        with --sql: the query alone, over tables already loaded
      --sql-data=DIR       with --sql: each table's rows as a CSV file in DIR, which
                           the script loads with the engine's bulk loader
      --sql-style=STYLE    with --sql: exact (the default), relquery's rows in its
                           order; readable, SQL as a person writes it, the same
                           set of rows
      --query=FILE         evaluate the query of FILE, a query file in the notation
                           of statements, names and join, natjoin, intersect and
                           divide, instead of INPUT's first line; OUTPUT's first
                           line is then the one-line query it expands to
      --expand=FILE        write only the one-line query FILE expands to
      --                   end of options: every word after it is a path

Options may come before, between or after INPUT and OUTPUT.
relquery check compares a submission's answer with a reference query's: see
relquery check --help.

Exit status:
  0  the run succeeded
  1  the run failed: the message says what and where, and OUTPUT is untouched
  2  an unknown or misused option, or a bad option value

Example:
  relquery courses.txt result.txt
  with courses.txt:
    project(select(Course, EQ(dept, 'CS')), title)

    Course(dept char(10), id int, title char(40))
    'CS',1,'Databases'
    'MATH',2,'Algebra'
)";
}

}  // namespace relquery
