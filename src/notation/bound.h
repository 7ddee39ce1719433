// The query file bound once over the loaded tables: each expression with its place, what a
// name stands for (an earlier statement or an input table), the command or sugar word a call
// is, what it gives without rows and, for the sugar words that need their operands' columns,
// their plans. The expansion, its diagnostics and the SQL writers read this tree; none works
// a result out again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag/diagnostic.h"
#include "diag/errors.h"
#include "notation/commands.h"
#include "notation/shapes.h"
#include "query/queryfile.h"
#include "table/datatable.h"

namespace relquery {

struct boundnode {
    place where;         // the whole expression
    int statement = -1;  // a name that stands for an earlier statement: its index
    int table = -1;      // a name that stands for an input table: its place in the table list
    // A call in a table's position: its command, one of the one-line language's or a sugar
    // word. Null for names, values, arrows, conditions and headers.
    const commandword* word = nullptr;
    // What it gives, without rows: null where it was not worked out (a failure, or not in a
    // table's position).
    std::shared_ptr<const datatable> schema;
    // The sugar word's plan, or the error that stops it, raised where the expansion writes
    // the word, so that the first mistake in writing order is the one shown.
    std::optional<failure> failed;
    shapes::natural natural;            // natjoin
    std::vector<std::string> quotient;  // divide: the columns of A that B has not
    shapes::renaming renaming;          // rename(A, a -> x, ...)
};

struct boundstatement {
    bool needed = false;  // the query uses it
    // Its result without rows, or null when it fails (evaluation then says why, in its order).
    std::shared_ptr<const datatable> schema;
};

struct boundfile {
    const queryfile* file = nullptr;
    std::string path;  // names the query file in notes
    std::vector<boundnode> nodes;
    std::vector<boundstatement> statements;
    // Statements the query never uses, then what the sugar words' plans found suspect.
    std::vector<diagnostic> warnings;
    // Why the query's result could not be worked out: evaluation meets the same error first,
    // at the same place, but in the words of the one-line query.
    std::optional<failure> failed;

    const boundnode& node(int index) const { return nodes[static_cast<std::size_t>(index)]; }
};

// Resolves the file's names and works out, statement by statement in file order, what each
// expression the query uses gives over the tables. A mistake of the names or of the positions
// ends the run with an error placed in the file; a sugar word's failure is kept in its node.
boundfile bindfile(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
                   const std::string& path);

}  // namespace relquery
