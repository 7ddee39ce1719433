// The warnings a query earns as it is evaluated: odd heads, rename headers, and ordering
// comparisons whose numbers sort otherwise as text than as numbers.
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

// A rename is checked against the table it renames, once that is known.
void querywarnings::end(const querynode& node, const datatable& table) {
    const querynode* parent = tree_.parent(node);
    if (parent && parent->kind == nodekind::rename && tree_.child(*parent, 0) == &node) {
        renaming(*parent, table);
    }
}

namespace {

std::string namelist(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + shortened(name);
    return list;
}

// The ways a rename header is written by mistake: more names than columns (the rest are
// dropped), names with blanks around them (kept), and names in the printed order, which is
// the name order, while they pair with the columns in declaration order.
struct renamecheck {
    const renameheader& header;
    const datatable& source;
    std::vector<diagnostic>& found;

    std::vector<std::string> declared() const {
        std::vector<std::string> names;
        for (const auto& [ordinal, name] : source.declarations()) names.push_back(name);
        return names;
    }

    void toomany() const {
        std::size_t count = source.declarations().size();
        if (header.columns.size() <= count) return;
        const piece& extra = header.columns[count];
        std::size_t dropped = header.columns.size() - count;
        diagnostic warning = aboutplace(
            diagid::rename_too_many, extra.where,
            {quoted(header.text.text), std::to_string(header.columns.size()), std::to_string(count),
             quoted(source.tablename()),
             dropped == 1 ? "this one is dropped" : "this one and the rest are dropped"});
        warning.notes.push_back(aboutplace(
            severity::note,
            "new names go to the columns in the order they were declared: " + namelist(declared()),
            {}));
        found.push_back(std::move(warning));
    }

    void blanks() const {
        std::size_t used = std::min(header.columns.size(), source.declarations().size());
        for (std::size_t i = 0; i < used; ++i) {
            std::string_view name = header.columns[i].text;
            bool leading = !name.empty() && name.front() == ' ';
            bool trailing = !name.empty() && name.back() == ' ';
            if (!leading && !trailing) continue;
            diagnostic warning = aboutplace(diagid::rename_blank, header.columns[i].where,
                                            {quoted(name), leading ? "begins" : "ends"});
            warning.notes.push_back(aboutplace(
                severity::note,
                "in a rename header every character between the commas belongs to the name: " +
                    quoted(name) + " is not " + quoted(trim(name)),
                {}));
            found.push_back(std::move(warning));
            return;
        }
    }

    // A new name made from the name of another column of the table ("age" or "sage" for the
    // column declared before "age") most likely means that the names were listed in the
    // order the header is printed in.
    static bool madefrom(std::string_view name, std::string_view old) {
        return name == old || (old.size() >= 2 && name.find(old) != std::string_view::npos);
    }

    void printedorder() const {
        const auto& declarations = source.declarations();
        std::size_t used = std::min(header.columns.size(), declarations.size());
        for (std::size_t i = 0; i < used; ++i) {
            std::string_view name = trim(header.columns[i].text);
            const std::string& old = declarations[i].second;
            if (madefrom(name, old)) continue;
            for (std::size_t j = 0; j < declarations.size(); ++j) {
                const std::string& other = declarations[j].second;
                if (j == i || !madefrom(name, other)) continue;
                found.push_back(misplaced(header.columns[i], old, name, other));
                return;
            }
        }
    }

    diagnostic misplaced(const piece& given, const std::string& old, std::string_view name,
                         const std::string& other) const {
        const column* renamed = source.find(old);
        diagnostic warning = aboutplace(
            diagid::rename_printed_order, given.where,
            {quoted(old), shortened(renamed->coltype()), quoted(name),
             name == other ? ", which another of its columns has"
                           : ", made from the name of another of its columns, " + quoted(other)});
        std::vector<std::string> printed;
        for (const column& each : source.columns()) printed.push_back(each.colname());
        warning.notes.push_back(aboutplace(
            severity::note,
            "new names go to the columns in the order they were declared: " + namelist(declared()) +
                "; tables are printed in name order: " + namelist(printed),
            {}));
        return warning;
    }
};

}  // namespace

void querywarnings::renaming(const querynode& rename, const datatable& source) {
    renamecheck check{tree_.renamed(rename), source, found_};
    check.toomany();
    check.blanks();
    check.printedorder();
}

// A head that holds a command or condition word without being one is read as select or NOT;
// that is rarely what was meant.
void querywarnings::oddhead(const querynode& node) {
    bool command = !iscondition(node.kind);
    piece at = tree_.pieceof(node.head);
    std::string_view head = at.text;
    std::string_view word = node.oddword->text;
    diagnostic warning = aboutplace(diagid::head_holds_word, at.where,
                                    {quoted(head), command ? "command" : "condition", quoted(word),
                                     command ? "select" : "NOT"});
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
    diagnostic warning =
        aboutplace(diagid::text_order, tree_.placeof(node.head),
                   {word, describe(operands[0], found->first), numberrelation(found->numberorder),
                    describe(operands[1], found->second), found->textorder < 0 ? "before" : "after",
                    kept ? "kept" : "left out"});
    warning.notes.push_back(aboutplace(
        severity::note,
        "values compare as text whatever the column's type; numbers of one length, padded with "
        "zeros (009, 010), sort the same as text and as numbers",
        {}));
    found_.push_back(std::move(warning));
}

}  // namespace relquery
