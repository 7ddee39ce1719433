// The verdict on a submission's answer against the reference's, over one test database.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check/answer.h"

namespace relquery {

// What must agree between the two results' columns besides their types: their names, or
// only their positions in declaration order (for courses that accept any names).
enum class columnmatch { names, positions };

enum class verdictkind {
    same,             // the same columns and the same set of rows
    columns,          // the columns differ
    rows,             // the same columns, different rows
    submissionfails,  // the submission does not run
    referencefails,   // the reference does not run: the check cannot judge
};

// How the columns differ. By names: the reference's columns the submission lacks, the
// submission's the reference lacks, and those of one name whose types differ. By positions
// (or by names, where the counts agree and only names differ): the positions whose names
// or types differ.
struct columndiff {
    std::vector<std::string> missing, extra;
    struct mismatch {
        std::size_t position = 0;           // from 1, in declaration order
        std::string reference, submission;  // "name type" of each
    };
    std::vector<mismatch> retyped;  // same name (or same position), another type
    std::vector<mismatch> renamed;  // same position and type, another name
    std::size_t referencecount = 0, submissioncount = 0;
};

// A row of a result as values, in the reference's declaration order.
using rowvalues = std::vector<std::string>;

struct rowdiff {
    std::vector<rowvalues> missing;  // the reference's rows the submission lacks
    std::vector<rowvalues> extra;    // the submission's rows the reference lacks
};

struct verdict {
    verdictkind kind = verdictkind::same;
    columndiff columns;
    rowdiff rows;
};

// Where each of the reference's columns (in declaration order) stands in the submission's
// result, or nullopt when the columns do not agree (then `diff` says how).
std::optional<std::vector<std::size_t>> aligncolumns(const tablevalues& reference,
                                                     const tablevalues& submission,
                                                     columnmatch match, columndiff& diff);

// The rows of each result that the other lacks, both taken in the reference's declaration
// order through `aligned`.
rowdiff comparerows(const tablevalues& reference, const tablevalues& submission,
                    const std::vector<std::size_t>& aligned);

// The verdict over one database, from both answers.
verdict judge(const answer& reference, const answer& submission, columnmatch match);

// The declaration order of a table's columns as positions in `columns` (column order when
// the table does not say).
std::vector<std::size_t> declaredorder(const tablevalues& table);

// A row as a student reads it: ('Ann', 'DB'), quoting the values of quoted columns.
std::string rowtext(const tablevalues& table, const rowvalues& row);

}  // namespace relquery
