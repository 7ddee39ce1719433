// What the expressions of a query file give, without rows, and the plans of the sugar words
// that need their operands' columns. The results are worked out by the table operators
// themselves on copies of the input tables without rows, in the order evaluation takes, so
// their names, their columns' order and the first error met are evaluation's own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/errors.h"
#include "query/queryfile.h"
#include "table/datatable.h"

namespace relquery {

class shapes {
  public:
    using shaped = std::shared_ptr<const datatable>;

    // `target`: for each node, the statement a name stands for (-1 for a table); `path`
    // names the query file in notes.
    shapes(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
           const std::vector<int>& target, std::string path);

    // What the expression at `index` gives, worked out once.
    shaped of(int index);
    // What it gave, when it was worked out and did not fail; else null.
    shaped known(int index) const { return nodes_[static_cast<std::size_t>(index)]; }
    // Works out a whole statement's result, statements in file order, so that none has to
    // reach back through a chain of names. A failure waits, and is raised when a sugar word
    // needs that result.
    void settle(std::size_t statement);
    // The input table a name stands for: the first of that name (the resolver has checked
    // that there is one).
    std::size_t tableindex(std::string_view name) const { return tablenamed_.find(name)->second; }
    // The statement's result, or null when it failed.
    shaped ofstatement(std::size_t statement) const { return statements_[statement]; }
    // Why it failed, in the words the file used (intersect, not the minus it expands to).
    const std::optional<failure>& failureof(std::size_t statement) const {
        return failures_[statement];
    }

    // join(A, B, c): A and B share no column, and c names only columns of theirs.
    void checkjoin(int index);
    // natjoin(A, B): B's name and columns with the shared ones under new names, which clash
    // with no column of either, and the columns kept: A's, then B's others.
    struct natural {
        std::string name;
        std::vector<std::string> shared, renamed, header, kept;
    };
    natural natjoinplan(int index);
    // divide(A, B): the columns of A that B has not. Every column of B must be A's.
    std::vector<std::string> divideplan(int index);
    // rename(A, a -> x, ...): A's name and every column of A in declaration order, under its
    // new name or its own, with the tokens of the new names.
    struct renaming {
        std::string name;
        std::vector<std::string> names;
        std::vector<const ratoken*> fromfile;
    };
    renaming renameplan(int index);
    // What the plans found that runs but probably means something else: a natjoin on more
    // than one shared column, a division whose quotient keeps more than one column.
    std::vector<diagnostic> takewarnings() { return std::move(warnings_); }

  private:
    shaped shapeof(int index);
    shaped named(int index);
    shaped renameshape(int index);
    shaped natjoinshape(int index);
    shaped divideshape(int index);
    shaped condition(int index, const datatable& source);
    comparand operandof(int index) const;
    opsite siteof(const ranode& node) const;
    void checkjoincondition(int index, const datatable& first, const datatable& second,
                            const ranode& join);
    natural naturalof(int index, const datatable& first, const datatable& second);
    std::vector<std::string> quotientof(int index, const datatable& first, const datatable& second);
    renaming renamingof(int index, const datatable& source);
    void keepable(const datatable& table, const place& where);
    void writablecolumn(std::string_view name, const datatable& table, int operand);

    const queryfile& file_;
    const std::vector<std::unique_ptr<datatable>>& tables_;
    const std::vector<int>& target_;
    std::string path_;
    // Hashes a name, held or looked up, the same way.
    struct namehash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    // The first input table of each name.
    std::unordered_map<std::string, std::size_t, namehash, std::equal_to<>> tablenamed_;
    std::vector<shaped> nodes_;
    std::vector<shaped> inputs_;  // the input tables without rows, made when first needed
    std::vector<shaped> statements_;
    std::vector<std::optional<failure>> failures_;
    bool settling_ = false;  // working out a whole statement, not what a sugar word needs
    std::vector<diagnostic> warnings_;
};

}  // namespace relquery
