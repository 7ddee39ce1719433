// What watches an evaluation: the warnings, the step recorder of --explain and --trace, the
// page's step tables. Each is told of every node as its evaluation starts and once its table
// is built.
#pragma once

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
};

}  // namespace relquery
