// The words of the query language and of query files, in one table: the six command words,
// the four sugar words of query files and the nine condition words, each with what it is
// evaluated as, how many operands it takes, how it is written and what SQL writes for it.
// Every other list of words (the query file's commands, the messages that name the words,
// the SQL writers' operators, the page's completions) is taken from this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace relquery {

// What a node of the query tree is evaluated as.
enum class nodekind : std::uint8_t {
    table,  // a table name, looked up when evaluated
    // the commands
    unite,
    minus,
    product,
    project,
    rename,
    select,
    // the conditions
    EQ,
    NEQ,
    LT,
    LTE,
    GT,
    GTE,
    AND,
    OR,
    NOT,
    // pieces that cannot be evaluated; evaluation raises their error when it reaches them
    notacondition,  // a condition whose head holds no condition word
    toodeep,        // a piece nested deeper than the evaluator goes
};

// The commands of query files: the one-line language's six and the four sugar words.
enum class command : std::uint8_t {
    unite,
    minus,
    product,
    project,
    rename,
    select,
    join,
    natjoin,
    intersect,
    divide,
    none  // a condition word
};

// Where a word belongs: a command of both languages, a sugar word that only query files
// know, or a condition.
enum class wordclass : std::uint8_t { command, sugar, condition };

struct queryword {
    std::string_view text;
    wordclass what;
    nodekind kind;  // what the one-line query evaluates it as; table for a sugar word
    command which;  // what a query file reads it as; none for a condition
    std::uint8_t operands;
    // Whether `operands` is the least it takes (project's columns, rename's "a -> x") rather
    // than the exact count, in the one-line query and in a query file.
    bool atleast;
    bool atleastinfile;
    std::string_view takes;  // the operands in words: "two tables"
    std::string_view form;   // as a query file writes it: "union(A, B)"
    std::string_view sql;    // the SQL operator of a comparison: "<>"
    // What the page's completion shows for it, and for query files when that differs.
    std::string_view help;
    std::string_view filehelp;

    bool iscomparison() const { return !sql.empty(); }
};

// In the order heads are compared with them, which is also the order suggestions list them.
inline constexpr queryword kWords[] = {
    {"union", wordclass::command, nodekind::unite, command::unite, 2, false, false, "two tables",
     "union(A, B)", "", "union(table, table): the rows of both", ""},
    {"minus", wordclass::command, nodekind::minus, command::minus, 2, false, false, "two tables",
     "minus(A, B)", "", "minus(table, table): the rows of the first not in the second", ""},
    {"product", wordclass::command, nodekind::product, command::product, 2, false, false,
     "two tables", "product(A, B)", "", "product(table, table): every pair of rows", ""},
    {"project", wordclass::command, nodekind::project, command::project, 2, true, true,
     "a table and at least one column", "project(A, column, ...)", "",
     "project(table, column, …): the named columns", ""},
    {"rename", wordclass::command, nodekind::rename, command::rename, 2, false, true,
     "a table and a new header such as T(a,b)", "rename(A, S(x, y, ...)) or rename(A, a -> x, ...)",
     "", "rename(table, Name(new, names)): new names in declaration order",
     "rename(table, a -> x, …): the named columns renamed, the others kept; or rename(table, "
     "Name(new, names))"},
    {"select", wordclass::command, nodekind::select, command::select, 2, false, false,
     "a table and a condition", "select(A, condition)", "",
     "select(table, condition): the rows that pass", ""},
    {"join", wordclass::sugar, nodekind::table, command::join, 3, false, false,
     "two tables and a condition", "join(A, B, condition)", "",
     "join(table, table, condition): the pairs of rows that pass", ""},
    {"natjoin", wordclass::sugar, nodekind::table, command::natjoin, 2, false, false, "two tables",
     "natjoin(A, B)", "",
     "natjoin(table, table): the pairs that agree on every shared column, each of those once", ""},
    {"intersect", wordclass::sugar, nodekind::table, command::intersect, 2, false, false,
     "two tables", "intersect(A, B)", "", "intersect(table, table): the rows in both", ""},
    {"divide", wordclass::sugar, nodekind::table, command::divide, 2, false, false, "two tables",
     "divide(A, B)", "",
     "divide(table, table): the rows of the first's other columns paired with every row of the "
     "second",
     ""},
    {"EQ", wordclass::condition, nodekind::EQ, command::none, 2, false, false, "two operands",
     "EQ(a, 'x')", "=", "EQ(column, 'constant' or column): equal", ""},
    {"NEQ", wordclass::condition, nodekind::NEQ, command::none, 2, false, false, "two operands",
     "NEQ(a, 'x')", "<>", "NEQ(column, 'constant' or column): not equal", ""},
    {"LT", wordclass::condition, nodekind::LT, command::none, 2, false, false, "two operands",
     "LT(a, 'x')", "<", "LT(column, 'constant' or column): less, as text", ""},
    {"LTE", wordclass::condition, nodekind::LTE, command::none, 2, false, false, "two operands",
     "LTE(a, 'x')", "<=", "LTE(column, 'constant' or column): less or equal, as text", ""},
    {"GT", wordclass::condition, nodekind::GT, command::none, 2, false, false, "two operands",
     "GT(a, 'x')", ">", "GT(column, 'constant' or column): greater, as text", ""},
    {"GTE", wordclass::condition, nodekind::GTE, command::none, 2, false, false, "two operands",
     "GTE(a, 'x')", ">=", "GTE(column, 'constant' or column): greater or equal, as text", ""},
    {"AND", wordclass::condition, nodekind::AND, command::none, 2, false, false, "two conditions",
     "AND(c1, c2)", "", "AND(condition, condition): both", ""},
    {"OR", wordclass::condition, nodekind::OR, command::none, 2, false, false, "two conditions",
     "OR(c1, c2)", "", "OR(condition, condition): either", ""},
    {"NOT", wordclass::condition, nodekind::NOT, command::none, 1, false, false, "one condition",
     "NOT(c)", "", "NOT(condition): not", ""},
};

namespace words {

template <wordclass... classes>
constexpr std::size_t countof() {
    std::size_t count = 0;
    for (const queryword& word : kWords) count += ((word.what == classes) || ...);
    return count;
}

template <wordclass... classes>
constexpr std::array<queryword, countof<classes...>()> pick() {
    std::array<queryword, countof<classes...>()> picked{};
    std::size_t at = 0;
    for (const queryword& word : kWords) {
        if (((word.what == classes) || ...)) picked[at++] = word;
    }
    return picked;
}

}  // namespace words

// The one-line query's command words, and its condition words.
inline constexpr auto kCommandWords = words::pick<wordclass::command>();
inline constexpr auto kConditionWords = words::pick<wordclass::condition>();
// The commands of query files: the one-line query's and the sugar words.
inline constexpr auto kFileCommands = words::pick<wordclass::command, wordclass::sugar>();

// The word a node of that kind is evaluated as ("union", "EQ"), or "table" for a table name.
std::string_view wordof(nodekind kind);
// The entry of the word a node of that kind is evaluated as; null for the pieces that are no
// word (a table name, notacondition, toodeep).
const queryword* entryof(nodekind kind);
bool iscondition(nodekind kind);
bool iscomparison(nodekind kind);

// True when a command word stands anywhere in the head, in exact case: "unions" and
// "union " pass, "Union" does not.
bool iscommand(std::string_view head);
// True when a condition word stands anywhere in the head, in exact case.
bool islogicexpr(std::string_view head);
// The command word a head holds: the first of the table that it contains, or null.
const queryword* commandin(std::string_view head);
// The condition word a head holds: the last of the table that it contains ("GTE" for a head
// holding both "GT" and "GTE"), or null.
const queryword* conditionin(std::string_view head);

// The command a query file's head is exactly, or null.
const queryword* commandnamed(std::string_view head);
// The condition word a head is exactly, or null.
const queryword* conditionnamed(std::string_view head);

// The words listed for a message: "EQ, NEQ, ..., OR or NOT" with `last` "or".
std::string listed(std::span<const queryword> list, std::string_view last);

}  // namespace relquery
