// Records the steps of one evaluation: which operator, table lookup or condition ran on
// which piece of the query, and what table it gave, for --explain, --trace and the page's
// step tables. What a step is needed for is taken from its table at once, and the table
// itself is never held, so the evaluator stays free to reuse or change it afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/place.h"
#include "eval/observer.h"
#include "passes/tablevalues.h"
#include "query/querytree.h"
#include "table/outbuffer.h"

namespace relquery {

struct plannedjoin;

// One evaluated node of the query tree with what it gave. Steps are listed in the order
// they finished (the order of evaluation, which takes the right operand of union, minus,
// product and OR first), so every step comes after the steps it was built from and the
// whole query is the last one. Only a successful run lists steps.
struct evalstep {
    int parent = -1;  // index of the step that used this one, -1 for the whole query
    // "table", or the command or condition word the step is evaluated as: a head such as
    // "preselect" is evaluated as "select", one such as "XEQ" as "NOT"
    std::string op;
    place where;       // its piece of the query
    std::string name;  // the result's table name, cut to kMaxName bytes and "..." when longer
    std::vector<std::string> columns;  // "name type", in column order
    std::size_t rows = 0;
    tablevalues table;  // its first rows as values, when the run keeps step tables
    const querynode* node = nullptr;
};

class steprecorder : public evalobserver {
  public:
    // The longest table name kept for a step: a name built by unions inside conditions can
    // double at every level, up to megabytes; past this it is cut and ends in "...".
    static constexpr std::size_t kMaxName = 200;

    // `keeprows`: each step's table keeps the values of that many first rows (0: none kept).
    // `trace`: each step is written there as it completes, as a step line and the table block.
    // `shown`: where a place of the query is shown, when that is not the query line itself
    // (the query file a query was expanded from).
    steprecorder(const querytree& tree, std::size_t keeprows = 0, outbuffer* trace = nullptr,
                 std::function<place(const place&)> shown = {});

    void begin(const querynode& node, const datatable* input) override;
    void end(const querynode& node, const datatable& result) override;
    // The trace prints every step's table; kept rows need only the first ones.
    bool needsrows() const override { return trace_ != nullptr; }
    void endunbuilt(const querynode& node, const unbuiltproduct& product) override;

    // The steps in the order they completed, each after the steps it was built from; the
    // whole query is the last one.
    const std::vector<evalstep>& steps() const { return steps_; }
    std::vector<evalstep> takesteps() { return std::move(steps_); }
    const querytree& tree() const { return tree_; }
    // A place of the query as steps show it.
    place shown(const place& where) const { return shown_ ? shown_(where) : where; }

  private:
    // A step begun and not yet done: the steps completed inside it so far.
    struct openstep {
        std::vector<std::size_t> inner;
    };

    void trace(const evalstep& step, const datatable& result, bool forwarded);
    // Closes the open step of `node` and says what its table is; the table's rows are read
    // by the caller.
    evalstep close(const querynode& node, const datatable& result);

    const querytree& tree_;
    std::size_t keeprows_;
    outbuffer* trace_;
    std::function<place(const place&)> shown_;
    std::vector<evalstep> steps_;
    std::vector<openstep> open_;
    const datatable* last_ = nullptr;  // the table of the step completed last, compared only
};

// A piece of the query as it is shown on one line: in full when short, else its start and
// its end around " ... ", cut between whole characters.
std::string shortpiece(std::string_view piece);

// "LINE:COLUMN" of a place.
std::string position(const place& where);

// The query tree as `relquery --explain` shows it, from the steps of a run and its result
// (the result table after repeated rows were removed).
std::string explaintree(const steprecorder& recorder, const datatable& result);

// How the plan ran each select over a product, as lines under "plan:" that follow the
// tree; nothing when the query has none, or ran literally.
std::string explainjoins(const steprecorder& recorder, const std::vector<plannedjoin>& joins);

}  // namespace relquery
