// The warnings a query earns as it is evaluated: odd heads and ordering comparisons.
#include "passes/warnings.h"

#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "query/cutting.h"
#include "table/datatable.h"

namespace relquery {

void querywarnings::begin(const querynode& node, const datatable* input) {
    if (node.odd()) oddhead(node);
    bool ordered = node.kind == nodekind::LT || node.kind == nodekind::LTE ||
                   node.kind == nodekind::GT || node.kind == nodekind::GTE;
    if (ordered && input) ordering(node, *input);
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

// Values compare as text whatever the column's type, so an order comparison on numbers
// sorts "10" before "9".
void querywarnings::ordering(const querynode& node, const datatable& source) {
    for (const comparand& operand : tree_.compared(node)) {
        if (operand.constant) continue;
        std::string_view name = operand.text.text;
        const column* col = source.find(name);
        if (!col || col->coltype().find("int") == std::string::npos) continue;
        found_.push_back(aboutplace(
            severity::warning,
            std::string(tree_.text(node.head)) + " compares values as text, whatever the type of " +
                quoted(name) + " (" + shortened(col->coltype()) + "): '10' sorts before '9'",
            tree_.placeof(node.head)));
        return;
    }
}

}  // namespace relquery
