// What watches an evaluation: the warnings, the step recorder of --explain and --trace, the
// page's step tables. Each is told of every node as its evaluation starts and once its table
// is built.
#pragma once

#include <cstdint>

namespace relquery {

class datatable;
struct querynode;

class evalobserver {
  public:
    virtual ~evalobserver() = default;
    // A node's evaluation starts. `input` is the table a condition is applied to, null for
    // a table expression. Errors of the node itself are raised after this.
    virtual void begin(const querynode& node, const datatable* input) = 0;
    // The node gave `result`. The table is only lent: it may be changed or freed afterwards.
    virtual void end(const querynode& node, const datatable& result) = 0;

    // A product that the plan ran as a join was never built: its step ends with its shape
    // (name and columns, no rows) and the number of rows it would have held. The conditions
    // applied to it begin with the shape as their input. Only observers that do without the
    // rows of every step are told this way; for the others every product is built.
    virtual bool needsrows() const { return true; }
    virtual void endunbuilt(const querynode&, const datatable&, std::uint64_t) {}
};

}  // namespace relquery
