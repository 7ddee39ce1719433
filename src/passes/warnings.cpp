// The warnings a query earns as it is evaluated: odd heads and ordering comparisons whose
// numbers sort otherwise as text, then parentheses that do not balance.
#include "passes/warnings.h"

#include <array>
#include <optional>
#include <string>

#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "passes/numberorder.h"
#include "query/cutting.h"
#include "table/datatable.h"

namespace relquery {

void querywarnings::begin(const querynode& node, const datatable* input) {
    if (node.odd()) oddhead(node);
    bool ordered = node.kind == nodekind::LT || node.kind == nodekind::LTE ||
                   node.kind == nodekind::GT || node.kind == nodekind::GTE;
    if (ordered && input) ordering(node, *input);
}

void querywarnings::finish() {
    if (auto found = tree_.unbalanced()) {
        found_.insert(found_.begin() + static_cast<std::ptrdiff_t>(from_),
                      aboutimbalance(*found, severity::warning));
    }
}

// A head that holds a command or condition word without being one is read as select or NOT;
// that is rarely what was meant.
void querywarnings::oddhead(const querynode& node) {
    bool command = !iscondition(node.kind);
    piece at = tree_.pieceof(node.head);
    std::string_view head = at.text;
    std::string_view word = node.oddword->text;
    diagnostic warning = aboutplace(
        severity::warning,
        quoted(head) + " is not a " + (command ? "command" : "condition") + " word but holds " +
            quoted(word) + ": it is read as " + (command ? "select" : "NOT"),
        at.where);
    std::string_view trimmed = trim(head);
    if (trimmed == word && trimmed.size() < head.size()) {
        std::size_t blank = head.find(' ');
        warning.notes.push_back(
            aboutplace(severity::note,
                       "no blank may stand between \"" + std::string(word) + "\" and its \"(\"",
                       at.placeof(head.substr(blank, 1))));
    }
    found_.push_back(std::move(warning));
}

namespace {

// How a message names a compared value: a constant as written, a column's value with its
// column.
std::string describe(const comparand& operand, std::string_view value) {
    std::string text = shortened(value);
    if (operand.constant) return text.insert(0, 1, '\'') += '\'';
    return text + " (column " + quoted(operand.text.text) + ")";
}

const char* numberrelation(int order) {
    return order < 0 ? "less than" : order > 0 ? "greater than" : "equal to";
}

}  // namespace

// Values compare as text whatever the column's type, so among numbers "10" sorts before
// "9". Said when the compared values hold a pair that number order would keep or drop
// otherwise; numbers of one length (padded with zeros) sort the same both ways.
void querywarnings::ordering(const querynode& node, const datatable& source) {
    std::array<comparand, 2> operands = tree_.compared(node);
    std::optional<misordered> found = findmisordered(source, operands[0], operands[1], node.kind);
    if (!found) return;
    std::string_view word = tree_.text(node.head);
    bool kept = found->textorder < 0 ? node.kind == nodekind::LT || node.kind == nodekind::LTE
                                     : node.kind == nodekind::GT || node.kind == nodekind::GTE;
    diagnostic warning = aboutplace(
        severity::warning,
        std::string(word) + " compares values as text: " + describe(operands[0], found->first) +
            " is " + numberrelation(found->numberorder) + " " +
            describe(operands[1], found->second) + " as a number but sorts " +
            (found->textorder < 0 ? "before" : "after") + " it as text, so the row is " +
            (kept ? "kept" : "left out"),
        tree_.placeof(node.head));
    warning.notes.push_back(aboutplace(
        severity::note,
        "values compare as text whatever the column's type; numbers of one length, padded with "
        "zeros (009, 010), sort the same as text and as numbers",
        {}));
    found_.push_back(std::move(warning));
}

}  // namespace relquery
