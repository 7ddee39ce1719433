// Records the steps of one evaluation: which operator, table lookup or condition ran on
// which piece of the query, and what table it gave. The evaluator calls begin() as a step
// starts and end() once its table is built; what the step is needed for (the query tree,
// the trace, the tables of an in-memory run) is taken from the table at once, and the table
// itself is never held, so the evaluator stays free to reuse or change it afterwards.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.h"
#include "table/outbuffer.h"

class datatable;

// A piece of the query: its first byte's offset in the query line and its length.
struct querypiece {
    std::size_t offset = 0;
    std::size_t length = 0;
};

class steprecorder {
  public:
    // The longest table name kept for a step: a name built by unions inside conditions can
    // double at every level, up to megabytes; past this it is cut and ends in "...".
    static constexpr std::size_t kMaxName = 200;

    // `keeptables`: each step's table text goes into its evalstep. `trace`: each step is
    // written there as it completes, as a step line and the table block.
    explicit steprecorder(bool keeptables = false, outbuffer* trace = nullptr);

    // The query text that every piece handed over is a view into.
    void setquery(std::string_view query) { query_ = query; }

    // A step starts: `op` is what it evaluates as (a command word, a condition word, or
    // "table" for a table lookup), `piece` its whole text, `operands` the pieces the text
    // was cut into. Steps nest: the steps begun before this one ends are its operands.
    void begin(std::string_view op, std::string_view piece,
               std::initializer_list<std::string_view> operands);
    // The step begun last is done and gave `result`.
    void end(const datatable& result);

    // The steps in the order they completed, each after the steps it was built from; the
    // whole query is the last one.
    const std::vector<evalstep>& steps() const { return steps_; }
    std::vector<evalstep> takesteps() { return std::move(steps_); }
    // The operand pieces of each step, in the order of steps().
    const std::vector<std::vector<querypiece>>& operands() const { return operands_; }

  private:
    // A step begun and not yet done.
    struct openstep {
        evalstep step;
        std::vector<querypiece> operands;
        std::vector<std::size_t> inner;  // the steps that completed inside this one
    };

    querypiece where(std::string_view piece) const;
    // The table text of a step that gave `result`: formatted once, kept and/or traced.
    void taketable(evalstep& step, const datatable& result, bool sameaslast);

    std::string_view query_;
    bool keeptables_;
    outbuffer* trace_;
    std::vector<evalstep> steps_;
    std::vector<std::vector<querypiece>> operands_;
    std::vector<openstep> open_;
    const datatable* last_ = nullptr;  // the table of the step completed last, compared only
};

// The table's name, cut to at most `most` bytes plus "..." when longer.
std::string shortname(const datatable& table, std::size_t most);

// A piece of the query as it is shown on one line: in full when short, else its start and
// its end around " ... ", cut between whole characters.
std::string shortpiece(std::string_view piece);

// "LINE:COLUMN" of a piece of the query line.
std::string position(const querypiece& piece);

// The query tree as `relquery --explain` shows it, from the steps of a run and its result
// (the result table after repeated rows were removed).
std::string explaintree(std::string_view query, const steprecorder& recorder,
                        const datatable& result);
