// The command line: options first, then the input and the output path.
#include "app/options.h"

#include <getopt.h>

#include <string_view>

namespace relquery {

namespace {

enum longonly { kWarnings = 256, kExplain, kTrace, kSql, kSqlDialect, kSqlNoData, kQuery, kExpand };

const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"warnings", required_argument, nullptr, kWarnings},
    {"explain", no_argument, nullptr, kExplain},
    {"trace", required_argument, nullptr, kTrace},
    {"sql", no_argument, nullptr, kSql},
    {"sql-dialect", required_argument, nullptr, kSqlDialect},
    {"sql-no-data", no_argument, nullptr, kSqlNoData},
    {"query", required_argument, nullptr, kQuery},
    {"expand", required_argument, nullptr, kExpand},
    {nullptr, 0, nullptr, 0},
};

commandline badoption(std::string problem) {
    commandline parsed;
    parsed.what = commandline::action::badoption;
    parsed.problem = "relquery: " + std::move(problem) + "; see relquery --help";
    return parsed;
}

bool setwarnings(std::string_view value, runoptions& options) {
    if (value == "auto") {
        options.warnings = warnmode::automatic;
    } else if (value == "always") {
        options.warnings = warnmode::always;
    } else if (value == "never") {
        options.warnings = warnmode::never;
    } else {
        return false;
    }
    return true;
}

bool setdialect(std::string_view value, runoptions& options) {
    if (value == "sqlite") {
        options.dialect = sqldialect::sqlite;
    } else if (value == "duckdb") {
        options.dialect = sqldialect::duckdb;
    } else if (value == "postgres") {
        options.dialect = sqldialect::postgres;
    } else {
        return false;
    }
    return true;
}

// The option as the user wrote it, for a message about it.
std::string written(int argc, const char* const* argv, int index) {
    return index > 0 && index <= argc ? argv[index - 1] : "";
}

}  // namespace

commandline parsecommandline(int argc, const char* const* argv) {
    commandline parsed;
    runoptions& options = parsed.options;
    // getopt keeps its place in globals: start afresh, stop at the first path ("+"), and let
    // this function word every message (":" and opterr).
    optind = 0;
    opterr = 0;
    auto* args = const_cast<char* const*>(argv);
    int code;
    while ((code = getopt_long(argc, args, "+:hV", kOptions, nullptr)) != -1) {
        switch (code) {
            case 'h':
                parsed.what = commandline::action::help;
                return parsed;
            case 'V':
                parsed.what = commandline::action::version;
                return parsed;
            case kWarnings:
                if (!setwarnings(optarg, options))
                    return badoption("--warnings takes auto, always or never, not \"" +
                                     std::string(optarg) + "\"");
                break;
            case kExplain:
                options.explain = true;
                break;
            case kTrace:
                options.tracepath = optarg;
                break;
            case kSql:
                options.sql = true;
                break;
            case kSqlDialect:
                if (!setdialect(optarg, options))
                    return badoption("--sql-dialect takes sqlite, duckdb or postgres, not \"" +
                                     std::string(optarg) + "\"");
                break;
            case kSqlNoData:
                options.sqlnodata = true;
                break;
            case kQuery:
            case kExpand:
                if (!options.querypath.empty())
                    return badoption(
                        "--query and --expand each name the query file: give only one");
                options.querypath = optarg;
                options.expand = code == kExpand;
                break;
            case ':':
                return badoption("option " + written(argc, argv, optind) + " needs a value");
            default:
                if (optopt != 0)
                    return badoption(std::string("unknown option \"-") + char(optopt) + "\"");
                return badoption("unknown option \"" + written(argc, argv, optind) + "\"");
        }
    }
    if (argc - optind != 2) {
        parsed.what = commandline::action::usage;
        return parsed;
    }
    options.inputpath = argv[optind];
    options.outputpath = argv[optind + 1];
    if (options.querypath == "-" && options.inputpath == "-")
        return badoption("the query file and the input cannot both be standard input");
    return parsed;
}

std::string helptext() {
    return R"(Usage: relquery [OPTION]... INPUT OUTPUT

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
      --explain            after a successful run, show on standard output how
                           the query was read, as a tree of steps
      --trace=FILE         also write every intermediate table, in evaluation
                           order, to FILE
      --sql                write an SQL script that computes the same result
                           instead of the output file
      --sql-dialect=NAME   sqlite (the default), duckdb or postgres
      --sql-no-data        with --sql: the query alone, over tables already loaded
      --query=FILE         evaluate the query of FILE, a query file in the notation
                           of statements, names and join, natjoin, intersect and
                           divide, instead of INPUT's first line; OUTPUT's first
                           line is then the one-line query it expands to
      --expand=FILE        write only the one-line query FILE expands to
      --                   end of options

Exit status:
  0  the run succeeded
  1  the run failed: the message says what and where, and OUTPUT is untouched
  2  an unknown option or a bad option value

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
