// What watches an evaluation: the warnings, the step recorder of --explain and --trace, the
// page's step tables. Each is told of every node as its evaluation starts and once its table
// is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace relquery {

class datatable;
struct querynode;

// A product that the plan ran as a join and never built: its shape (name and columns, no
// rows), the rows it would hold, and its first rows, built on request.
struct unbuiltproduct {
    const datatable& shape;
    std::uint64_t rows = 0;
    std::function<std::unique_ptr<datatable>(std::size_t count)> head;
};

class evalobserver {
  public:
    virtual ~evalobserver() = default;
    // A node's evaluation starts. `input` is the table a condition is applied to, null for
    // a table expression. Errors of the node itself are raised after this.
    virtual void begin(const querynode& node, const datatable* input) = 0;
    // The node gave `result`. The table is only lent: it may be changed or freed afterwards.
    virtual void end(const querynode& node, const datatable& result) = 0;

    // A product that the plan ran as a join was never built: its step ends with the product
    // as the plan knows it, and the conditions applied to it begin with its shape as their
    // input. Only observers that do without every row of every step are told this way; for
    // the others every product is built.
    virtual bool needsrows() const { return true; }
    virtual void endunbuilt(const querynode&, const unbuiltproduct&) {}
};

}  // namespace relquery
