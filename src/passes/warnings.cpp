// The warnings a query earns as it is evaluated: odd heads, rename headers, and ordering
// comparisons whose numbers sort otherwise as text than as numbers.
#include "passes/warnings.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "passes/numberorder.h"
#include "passes/querylint.h"
#include "query/cutting.h"
#include "table/datatable.h"

namespace relquery {

void querywarnings::begin(const querynode& node, const datatable* input) {
    if (node.odd()) oddhead(node);
    bool ordered = node.kind == nodekind::LT || node.kind == nodekind::LTE ||
                   node.kind == nodekind::GT || node.kind == nodekind::GTE;
    if (ordered && input) ordering(node, *input);
    if (iscomparison(node.kind)) selfcompared(node);
    if (node.kind == nodekind::EQ && input) caseonly(node, *input);
}

// A rename is checked against the table it renames, once that is known; a union or a minus
// against the types of its two operands.
void querywarnings::end(const querynode& node, const datatable& table) {
    const querynode* parent = tree_.parent(node);
    if (parent && parent->kind == nodekind::rename && tree_.child(*parent, 0) == &node) {
        renaming(*parent, table);
    }
    bool setoperand =
        parent && (parent->kind == nodekind::unite || parent->kind == nodekind::minus);
    if (setoperand || node.kind == nodekind::unite || node.kind == nodekind::minus) {
        settypes(node, table);
    }
}

// Rows are equal when their row texts are, and a "char" column's values are quoted in the
// row text: where one operand has a "char" column and the other not, no row of one ever
// equals a row of the other. minus then removes nothing, and union keeps both copies of
// rows equal in value.
void querywarnings::settypes(const querynode& node, const datatable& table) {
    if (node.kind == nodekind::unite || node.kind == nodekind::minus) {
        auto first = operands_.find(tree_.child(node, 0));
        auto second = operands_.find(tree_.child(node, 1));
        if (first != operands_.end() && second != operands_.end()) {
            const auto& a = first->second.second;
            const auto& b = second->second.second;
            for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
                if (a[k].quoted == b[k].quoted) continue;
                bool minus = node.kind == nodekind::minus;
                diagnostic warning = aboutplace(
                    diagid::set_types_differ, tree_.placeof(node.head),
                    {minus ? "minus" : "union", quoted(a[k].name), visible(shortened(a[k].type)),
                     quoted(first->second.first), quoted(b[k].name), visible(shortened(b[k].type)),
                     quoted(second->second.first),
                     minus ? "no row is ever removed" : "rows equal in value are both kept"});
                warning.notes.push_back(
                    aboutplace(severity::note,
                               "declare both columns with the same kind of type, char or int", {}));
                found_.push_back(std::move(warning));
                break;
            }
        }
        operands_.erase(tree_.child(node, 0));
        operands_.erase(tree_.child(node, 1));
    }
    const querynode* parent = tree_.parent(node);
    if (!parent || (parent->kind != nodekind::unite && parent->kind != nodekind::minus)) return;
    std::vector<typedcolumn> columns;
    for (const column& each : table.columns()) {
        columns.push_back({each.colname(), each.coltype(), each.ischar()});
    }
    operands_[&node] = {table.tablename(), std::move(columns)};
}

// A column compared with itself passes every row (EQ, LTE, GTE) or none (NEQ, LT, GT):
// most likely one side was meant to be a value or another column.
void querywarnings::selfcompared(const querynode& comparison) {
    std::array<comparand, 2> operands = tree_.compared(comparison);
    if (operands[0].constant || operands[1].constant) return;
    if (operands[0].text.text != operands[1].text.text) return;
    bool all = comparison.kind == nodekind::EQ || comparison.kind == nodekind::LTE ||
               comparison.kind == nodekind::GTE;
    diagnostic warning =
        aboutplace(diagid::self_compared, tree_.placeof(comparison.text),
                   {visible(tree_.text(comparison.head)), quoted(operands[0].text.text),
                    all ? "every row passes" : "no row passes"});
    warning.notes.push_back(
        aboutplace(severity::note,
                   "a value stands in single quotes: " + std::string(tree_.text(comparison.head)) +
                       "(" + visible(shortened(operands[0].text.text)) + ", '...')",
                   {}));
    found_.push_back(std::move(warning));
}

namespace {

// A value as a query writes it: in single quotes, shortened, invisible bytes escaped.
std::string asvalue(std::string_view value) {
    std::string text(1, '\'');
    text += visible(shortened(value));
    text += '\'';
    return text;
}

}  // namespace

// EQ of a column and a value that no row holds, while a row holds it in other letter case
// ('cs' for 'CS'): the comparison keeps no row, since values compare byte for byte.
void querywarnings::caseonly(const querynode& comparison, const datatable& source) {
    std::array<comparand, 2> operands = tree_.compared(comparison);
    if (operands[0].constant == operands[1].constant) return;
    const comparand& named = operands[0].constant ? operands[1] : operands[0];
    const comparand& value = operands[0].constant ? operands[0] : operands[1];
    const column* compared = source.find(named.text.text);
    if (!compared) return;
    auto lower = [](std::string_view text) {
        std::string folded(text);
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return folded;
    };
    std::string wanted = lower(value.value);
    std::optional<std::string> differing;
    for (std::size_t row = 0; row < source.max(); ++row) {
        std::string_view held = compared->get(row);
        if (held == value.value) return;
        if (!differing && held.size() == wanted.size() && lower(held) == wanted) {
            differing = std::string(held);
        }
    }
    if (!differing) return;
    diagnostic warning =
        aboutplace(diagid::case_only, value.text.where,
                   {quoted(named.text.text), asvalue(value.value), asvalue(*differing)});
    found_.push_back(std::move(warning));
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
    found_.push_back(relquery::oddhead(tree_, node));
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
