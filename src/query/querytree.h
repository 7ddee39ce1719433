// The query read once into a tree of nodes with places. Reading never fails: a piece that
// cannot be evaluated becomes a node that says so, and evaluation raises its error when it
// gets there, so errors come in the order evaluation meets them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostics.h"
#include "diag/place.h"
#include "query/structure.h"
#include "query/words.h"
#include "table/datatable.h"

namespace relquery {

// A piece of the query line: where it starts and how many bytes it holds.
struct span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// One table expression or condition of the query.
//
// Expressions: a head without a command word is a table name (`table`). A head with one is
// split into two operands: union, minus and product evaluate both (right first), project
// and rename take the right one as text, and any other head (select itself, "preselect",
// "union ") is a select whose condition is the right operand, trimmed.
// Conditions: a head without a condition word is `notacondition`. A head holding "NOT"
// takes its whole argument text as its one operand; others are split. The exact words are
// what they say; any other head (NOT itself, "NOTX", "XEQ", "EQ ") is a NOT of its first
// operand.
struct querynode {
    // The pieces are spans of the query line; the tree gives their text and places (text,
    // pieceof), which keeps the nodes small: a query can hold tens of thousands.
    nodekind kind = nodekind::table;
    std::uint8_t operandcount = 0;
    // Whether the split of its argument text found no comma with balanced text on both sides
    // and cut at the last comma instead.
    bool fellback = false;
    // The group of the "(" right after its head (see querytree::groupof), -1 for none.
    std::int32_t group = -1;
    span text;  // the whole piece the node was read from
    span head;  // its text before the first "("
    // The pieces its argument text was split into: none for a table, one for what is read
    // as NOT, else two.
    span operands[2];
    // A head that holds a command or condition word without being it ("preselect", "NOTX"):
    // the word it holds. Null for exact words.
    const queryword* oddword = nullptr;
    // Where the tree keeps what project and rename read from their second operand's text (see
    // querytree::columnlist and renamed); -1 for other nodes.
    int read = -1;
    // The nodes evaluated from its operands, -1 where there is none: for union, minus and
    // product the first and second operand; for project and rename the first; for select
    // the first and its condition; for AND and OR both conditions; for NOT its condition.
    int child[2] = {-1, -1};
    int parent = -1;

    bool odd() const { return oddword != nullptr; }
};

class querytree {
  public:
    // Queries nested deeper than this are refused: each level takes stack space. Ten
    // thousand levels is a long but real query; this leaves room for twice that, and keeps
    // even a sanitizer build (under 2 KB a level) well inside the stack depth that its
    // exception handling copes with (64 MB).
    static constexpr int kMaxDepth = 20000;

    // Reads the query line; the blanks around it are not part of the root's piece.
    explicit querytree(std::string query);
    querytree(const querytree&) = delete;
    querytree& operator=(const querytree&) = delete;

    const std::string& query() const { return query_; }
    // A query line longer than the reader can index has no nodes at all.
    bool toolong() const { return nodes_.empty(); }
    const querynode& root() const { return nodes_.front(); }
    const querynode* child(const querynode& node, int which) const {
        return node.child[which] < 0 ? nullptr
                                     : &nodes_[static_cast<std::size_t>(node.child[which])];
    }
    const querynode* parent(const querynode& node) const {
        return node.parent < 0 ? nullptr : &nodes_[static_cast<std::size_t>(node.parent)];
    }
    const std::vector<querynode>& nodes() const { return nodes_; }
    // The column list of a project node: split at every comma, the names trimmed.
    const std::vector<piece>& columnlist(const querynode& project) const {
        return columnlists_[static_cast<std::size_t>(project.read)];
    }
    // The header of a rename node: the new table name and column names, blanks kept.
    const renameheader& renamed(const querynode& rename) const {
        return headers_[static_cast<std::size_t>(rename.read)];
    }
    // The two operands of a comparison node, constants told from column names: read from
    // the node's operands at each call, since every comparison needs them once.
    std::array<comparand, 2> compared(const querynode& comparison) const;
    // The text of a span of the query line, its place, and both.
    std::string_view text(span part) const {
        return std::string_view(query_).substr(part.offset, part.length);
    }
    place placeof(span part) const { return {1, static_cast<long>(part.offset) + 1, part.length}; }
    piece pieceof(span part) const { return {text(part), placeof(part)}; }
    // Where the parentheses of the query line fail to balance, if they do.
    const std::optional<imbalance>& unbalanced() const { return structure_.unbalanced(); }
    // The parentheses, commas and quoted values of the query line.
    const structure& shape() const { return structure_; }
    // The group a node's "(" opens, or null for a node with none (a table name).
    const group* groupof(const querynode& node) const {
        return node.group < 0 ? nullptr
                              : &structure_.groups()[static_cast<std::size_t>(node.group)];
    }
    // How many operands the node is written with: its argument text cut at every comma
    // outside inner groups and quoted values (none when it holds only blanks). The first two
    // are what evaluation splits off; more are what it misreads. Nullopt without a group.
    std::optional<std::size_t> written(const querynode& node) const;

  private:
    class reader;

    std::string query_;
    structure structure_;
    std::vector<querynode> nodes_;  // the root first, then every node after its parent
    // Kept apart from the nodes, which stay small: most nodes need none of them.
    std::vector<std::vector<piece>> columnlists_;
    std::vector<renameheader> headers_;
};

}  // namespace relquery
