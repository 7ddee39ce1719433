// Comparing two results: columns by name or position, rows as sets.
#include "check/verdict.h"

#include <unordered_set>

namespace relquery {

namespace {

// The form in which columndiff holds a column, both in its lists of names and in its mismatches.
std::string described(const tablevalues::columninfo& column) {
    return column.name + " " + column.type;
}

// A row's values joined with a separator no value holds as text in a result (values never
// hold a line feed), for hashing whole rows.
std::string rowkey(const rowvalues& row) {
    // The line feed after each value keeps the borders between values: ("ab", "c") gives "ab\nc\n"
    // and ("a", "bc") gives "a\nbc\n", which plain joining would make equal.
    std::string key;
    for (const std::string& value : row) {
        key += value;
        key += '\n';
    }
    return key;
}

// Value k of the new row comes from column order[k]. With the order {2, 0}, a row (x, y, z)
// becomes (z, x).
rowvalues rowof(const tablevalues& table, std::size_t row, const std::vector<std::size_t>& order) {
    rowvalues values;
    values.reserve(order.size());
    for (std::size_t column : order) values.push_back(table.values[row][column]);
    return values;
}

std::optional<std::vector<std::size_t>> bynames(const tablevalues& reference,
                                                const tablevalues& submission, columndiff& diff) {
    std::vector<std::size_t> aligned;
    std::vector<bool> used(submission.columns.size());
    // Going through the reference in declaration order puts the submission's positions into
    // `aligned` in that same order, which comparerows relies on.
    for (std::size_t position : declaredorder(reference)) {
        const auto& wanted = reference.columns[position];
        bool found = false;
        for (std::size_t i = 0; i < submission.columns.size(); ++i) {
            if (submission.columns[i].name != wanted.name) continue;
            found = used[i] = true;
            aligned.push_back(i);
            if (submission.columns[i].type != wanted.type) {
                diff.retyped.push_back(
                    {aligned.size(), described(wanted), described(submission.columns[i])});
            }
        }
        if (!found) diff.missing.push_back(described(wanted));
    }
    // What no reference column claimed by name is extra. A column of the right name but another
    // type was marked used above, so it appears as retyped and not here as well.
    for (std::size_t i : declaredorder(submission)) {
        if (!used[i]) diff.extra.push_back(described(submission.columns[i]));
    }
    bool agree = diff.missing.empty() && diff.extra.empty() && diff.retyped.empty();
    return agree ? std::optional(aligned) : std::nullopt;
}

// Pairs the columns by their place in declaration order. When the counts differ it returns before
// touching `diff`, and aligncolumns recognizes that case by the empty retyped list.
std::optional<std::vector<std::size_t>> bypositions(const tablevalues& reference,
                                                    const tablevalues& submission, columndiff& diff,
                                                    bool namestoo) {
    std::vector<std::size_t> ours = declaredorder(reference), theirs = declaredorder(submission);
    if (ours.size() != theirs.size()) return std::nullopt;
    bool agree = true;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto& wanted = reference.columns[ours[i]];
        const auto& given = submission.columns[theirs[i]];
        columndiff::mismatch at{i + 1, described(wanted), described(given)};
        // The type is tested first, so a column that differs in both type and name is reported
        // once, as retyped.
        if (wanted.type != given.type) {
            diff.retyped.push_back(at);
            agree = false;
        } else if (namestoo && wanted.name != given.name) {
            diff.renamed.push_back(at);
            agree = false;
        }
    }
    // Entry k of the submission's own declaration order already is the partner of the reference's
    // k-th declared column, so it serves as the alignment.
    return agree ? std::optional(theirs) : std::nullopt;
}

}  // namespace

std::vector<std::size_t> declaredorder(const tablevalues& table) {
    // A declared order whose length does not match the columns is not used; the columns then count
    // in the order they stand, 0, 1, 2 and so on.
    if (table.declared.size() == table.columns.size()) return table.declared;
    std::vector<std::size_t> order(table.columns.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    return order;
}

std::optional<std::vector<std::size_t>> aligncolumns(const tablevalues& reference,
                                                     const tablevalues& submission,
                                                     columnmatch match, columndiff& diff) {
    diff.referencecount = reference.columns.size();
    diff.submissioncount = submission.columns.size();
    if (match == columnmatch::positions) {
        auto aligned = bypositions(reference, submission, diff, false);
        // Names are not compared in this mode, so a failure without retyped columns can come just
        // from different counts.
        if (!aligned && diff.retyped.empty()) {
            // Different counts: say which columns each has, by name.
            columndiff named;
            // A separate diff takes the result by names, so that types which differ under one name
            // do not enter a report by positions.
            bynames(reference, submission, named);
            diff.missing = std::move(named.missing);
            diff.extra = std::move(named.extra);
        }
        return aligned;
    }
    auto aligned = bynames(reference, submission, diff);
    if (aligned) return aligned;
    // When the counts agree and only names differ, the columns that stand at the same
    // position with the same type are most likely the same column under another name.
    columndiff placed;
    // The order of these tests matters: bypositions fills `placed`, and its retyped list means
    // something only after that call. Say the reference has name and dept, the submission student
    // and dept, with equal types: names alone give one missing and one extra column, and this
    // turns them into one renamed column at position 1.
    if (diff.retyped.empty() && reference.columns.size() == submission.columns.size() &&
        !bypositions(reference, submission, placed, true) && placed.retyped.empty()) {
        diff.missing.clear();
        diff.extra.clear();
        diff.renamed = std::move(placed.renamed);
    }
    // Renamed columns still count as a disagreement when names must match; the step above changes
    // how it is told, not the outcome.
    return std::nullopt;
}

// Needs an alignment from aligncolumns, so that both sides' keys list the values in one order.
// Repeats make no difference between results: reference rows 1, 2, 2 against 2, 3 give 1 missing
// and 3 extra. Row order does not matter either, though each list keeps the order of the result it
// came from.
rowdiff comparerows(const tablevalues& reference, const tablevalues& submission,
                    const std::vector<std::size_t>& aligned) {
    rowdiff diff;
    std::vector<std::size_t> ours = declaredorder(reference);
    std::unordered_set<std::string> theirs, mine;
    std::vector<rowvalues> submitted;
    for (std::size_t r = 0; r < submission.values.size(); ++r) {
        submitted.push_back(rowof(submission, r, aligned));
        theirs.insert(rowkey(submitted.back()));
    }
    for (std::size_t r = 0; r < reference.values.size(); ++r) {
        rowvalues row = rowof(reference, r, ours);
        // The key is built before the row may be moved into the list, and is itself moved into
        // `mine` after the lookup.
        std::string key = rowkey(row);
        if (!theirs.count(key)) diff.missing.push_back(std::move(row));
        mine.insert(std::move(key));
    }
    // Runs last because `mine` must hold all the reference's keys before any submitted row can be
    // called extra.
    for (rowvalues& row : submitted) {
        if (!mine.count(rowkey(row))) diff.extra.push_back(std::move(row));
    }
    return diff;
}

// Each step needs the one before: results are compared only if both queries ran, and rows only if
// the columns align. The reference is tested first, so when both fail the verdict is that the
// check cannot judge, and the submission is not blamed.
verdict judge(const answer& reference, const answer& submission, columnmatch match) {
    verdict said;
    if (reference.status != 0) {
        said.kind = verdictkind::referencefails;
        return said;
    }
    if (submission.status != 0) {
        said.kind = verdictkind::submissionfails;
        return said;
    }
    // The column counts are filled in even when the columns agree, so the verdict's kind, not its
    // columns part, tells whether they differ.
    auto aligned = aligncolumns(reference.result, submission.result, match, said.columns);
    if (!aligned) {
        said.kind = verdictkind::columns;
        return said;
    }
    said.rows = comparerows(reference.result, submission.result, *aligned);
    bool same = said.rows.missing.empty() && said.rows.extra.empty();
    said.kind = same ? verdictkind::same : verdictkind::rows;
    return said;
}

// The row must be in the table's declaration order, as comparerows leaves it, because value i
// takes its quoting from column order[i]. With an unquoted number and a quoted name declared in
// that order, the text is (7, 'Ann').
std::string rowtext(const tablevalues& table, const rowvalues& row) {
    std::vector<std::size_t> order = declaredorder(table);
    std::string text = "(";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) text += ", ";
        // The bound comes first, so a value beyond the table's columns is written unquoted and no
        // position past the end is read.
        bool quoted = i < order.size() && table.columns[order[i]].quoted;
        text += quoted ? "'" + row[i] + "'" : row[i];
    }
    return text + ")";
}

}  // namespace relquery
