// The query evaluator: cuts the query text into heads and operands and applies the operators
// as it goes, without tokens or a syntax tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diag/diagnostic.h"
#include "diag/errors.h"
#include "table/datatable.h"

class steprecorder;

// Answers, for any piece of one text, where the argument split falls, in time that does not
// grow with the length of the piece. Built once over the query in a few linear passes.
class splitindex {
  public:
    explicit splitindex(std::string_view text);
    // Divides `args`, a piece of the indexed text, at its first comma that has balanced text
    // on both sides; both pieces are trimmed of blanks. Without such a comma the pieces are
    // the text before and after the last comma, untrimmed; without a comma both are empty.
    std::pair<std::string_view, std::string_view> split(std::string_view args) const;

  private:
    std::string_view text_;
    std::vector<std::int32_t> depth_;      // "(" minus ")" before each position
    std::vector<std::int32_t> match_;      // for a "(", the position of its ")", or -1
    std::vector<std::int32_t> lower_;      // last earlier position of smaller depth, or -1
    std::vector<std::int32_t> prevcomma_;  // last comma before each position, or -1
};

class parstree {
  public:
    using table = std::shared_ptr<const datatable>;

    // Queries nested deeper than this are refused: each level takes stack space. Ten
    // thousand levels is a long but real query; this leaves room for twice that, and keeps
    // even a sanitizer build (about 1.4 KB a level) well inside the stack depth that its
    // exception handling copes with (64 MB).
    static constexpr int kMaxDepth = 20000;

    // Evaluates the whole query over the tables at once. What the query probably does not
    // mean is added to `warnings` (nothing is looked for when it is null); a failure thrown
    // from here has its places in the query. A recorder, when given, is told of every step
    // (table lookup, operator and condition) as it starts and as it completes.
    parstree(std::vector<table> tables, std::string query,
             std::vector<diagnostic>* warnings = nullptr, steprecorder* recorder = nullptr);
    // The result with its repeated rows removed. A query that names an input table gets a
    // thinned copy, so the input table itself prints unchanged.
    table result() const;

    table start(std::string_view expression);
    table startlogic(std::string_view condition, const table& source);

    static std::string_view trim(std::string_view text);
    static bool iscommand(std::string_view head);
    static bool islogicexpr(std::string_view head);
    // True when every ")" closes an earlier "(". A ")" with nothing open is skipped, so "x)"
    // and "())" count as balanced; only a "(" left open fails.
    static bool isvalid(std::string_view text);
    // The head is the text before the first "("; the argument text runs from after it up to,
    // but not including, the last character, whatever that is.
    static std::pair<std::string_view, std::string_view> cut(std::string_view text);

    static table uunion(const table& first, const table& second);
    static table minus(const table& first, const table& second);
    static table product(const table& first, const table& second);
    static table project(const table& source, std::string_view columnlist);
    static table rename(const table& source, std::string_view header);
    table select(const table& source, std::string_view condition);

  private:
    table lookup(std::string_view head) const;
    [[noreturn]] void notacondition(std::string_view condition, std::string_view head) const;
    void placefailure(failure& stop) const;
    void warnhead(std::string_view head, bool command);
    void noteoddhead(queryerror& problem, std::string_view piece) const;
    void warnordering(std::string_view head, std::string_view left, std::string_view right,
                      const datatable& source);
    // The evaluation of one expression or condition; start() and startlogic() run these,
    // announcing each step to the recorder when there is one.
    table evaluate(std::string_view expression);
    table evaluatelogic(std::string_view condition, const table& source);
    // The same, announced to the recorder. Kept apart so that start() and startlogic() use
    // no stack of their own when nothing records: every level of nesting costs stack.
    table recordedstart(std::string_view expression);
    table recordedstartlogic(std::string_view condition, const table& source);

    std::string query_;
    std::vector<table> tables_;
    std::unordered_map<std::string, std::size_t> byname_;  // first table of each name
    splitindex index_;
    int level_ = 0;
    steprecorder* recorder_ = nullptr;
    table result_;
    std::vector<diagnostic>* warnings_ = nullptr;
    // The operator being applied, its head and operand texts: an operator's own errors are
    // placed there.
    struct site {
        std::string_view head, left, right;
    } site_;
    // The last head that only holds a command or condition word (read as select or NOT), for
    // a failure in one of its operands.
    site oddhead_;
    bool oddcommand_ = false;
};
