/*
 * Turns a query into textbook relational algebra, as Unicode text or as LaTeX. One reader per kind
 * of source flattens the query into a vector of terms that refer to one another by index; the
 * printer then walks that vector from a root, appends to a string and chooses most parentheses
 * from the kinds of neighbouring terms. Terms hold views of the source's text, so the query tree
 * or query file must outlive the printing. A reader reserves a term's slot before it reads the
 * operands, so a root stands ahead of its operands and the one-line query is printed from index 0.
 */
#include "passes/textbook.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "notation/commands.h"
#include "query/queryfile.h"
#include "query/querytree.h"

namespace relquery {

namespace {

// What the query says, read from either source into one small tree that one printer writes:
// the two sources differ only in how they name their pieces.
enum class op {
    name,      // a table, a statement's name, a column
    constant,  // a quoted value, quotes included
    raw,       // a piece that is no expression (a run would have failed on it): as written
    select,
    project,
    rename,
    product,
    unite,
    minus,
    join,  // θ-join: its condition is its third child
    natjoin,
    intersect,
    divide,
    compare,
    AND,
    OR,
    NOT
};

// One node of the flattened query. Which fields count depends on `kind`; the printer ignores the
// others, so the readers leave them at their defaults.
struct term {
    // The default matters: filereader::build returns a node that is neither a value nor a call
    // without setting a kind, which makes it a name.
    op kind = op::name;
    std::string_view text;  // a name, a constant or a raw piece
    nodekind comparison = nodekind::EQ;
    // project: the columns; rename: the new table name first, then the column names, or with
    // `arrows` pairs of old and new column names.
    std::vector<std::string_view> list;
    bool arrows = false;
    // Indexes into the vector that holds this term; they stay right when the vector grows, as
    // pointers would not. The printer reads them by fixed position without a check, so a reader
    // must supply the full number for the kind: select needs its operand and then its condition,
    // join needs left, right and condition.
    std::vector<int> kids;
};

// The operators written between two operands, which need parentheses when they stand inside one
// another. The rest bring their own parentheses or are single words.
bool isbinary(op kind) {
    switch (kind) {
        case op::product:
        case op::unite:
        case op::minus:
        case op::join:
        case op::natjoin:
        case op::intersect:
        case op::divide:
            return true;
        default:
            return false;
    }
}

// Operators whose left operand may be another of the same without parentheses: each reads
// from the left, (A − B) − C as A − B − C.
bool chainsleft(op kind) {
    // A θ-join and a division are left out, so a left operand of the same kind keeps its
    // parentheses: (A ÷ B) ÷ C is printed in that form.
    return kind == op::product || kind == op::unite || kind == op::minus || kind == op::natjoin ||
           kind == op::intersect;
}

// Both tables below fill this by position, so a member added or moved here has to be added or
// moved in each of them.
struct symbols {
    std::string_view select, project, rename, product, unite, minus, join, intersect, divide, arrow,
        assign, AND, OR, NOT;
    // comparisonindex() returns positions in this array, so the two must keep the same order: LTE
    // gives 3, which is "≤" in the Unicode table.
    std::string_view compare[6];  // EQ, NEQ, LT, LTE, GT, GTE
};

constexpr symbols kUnicode = {"σ", "π", "ρ", "×", "∪",
                              "−", "⋈", "∩", "÷", "←",
                              "←", "∧", "∨", "¬", {"=", "≠", "<", "≤", ">", "≥"}};
// These are math mode commands and the output brings no math delimiters of its own, so the text
// has to be placed inside math by whoever uses it.
constexpr symbols kLatex = {
    "\\sigma",     "\\pi",     "\\rho", "\\times", "\\cup",
    "-",           "\\bowtie", "\\cap", "\\div",   "\\leftarrow",
    "\\leftarrow", "\\land",   "\\lor", "\\lnot",  {"=", "\\neq", "<", "\\leq", ">", "\\geq"}};

// EQ has no case of its own: it shares the default, 0, with the kinds that are no comparison.
int comparisonindex(nodekind kind) {
    switch (kind) {
        case nodekind::NEQ:
            return 1;
        case nodekind::LT:
            return 2;
        case nodekind::LTE:
            return 3;
        case nodekind::GT:
            return 4;
        case nodekind::GTE:
            return 5;
        default:
            return 0;
    }
}

// Keeps a reference to the terms, not a copy, so the vector must outlive the printer. Its methods
// only append to `out`, which lets one string collect several expressions.
class printer {
  public:
    // Both symbol tables are constants of namespace scope and of the same type, so the conditional
    // yields the table itself and the reference `sym_` stays valid.
    printer(const std::vector<term>& terms, textbookform form)
        : terms_(terms), form_(form), sym_(form == textbookform::latex ? kLatex : kUnicode) {}

    // Prints the term at `index` with its operands, without parentheses around the whole; the
    // caller adds those where grouping needs them.
    void expression(int index, std::string& out) const {
        const term& it = terms_[static_cast<std::size_t>(index)];
        switch (it.kind) {
            case op::name:
            case op::raw:
                name(it.text, out);
                return;
            case op::constant:
                constant(it.text, out);
                return;
            case op::select:
                // The subscript is passed as a callback because it has to be written between the
                // symbol and the operand, both of which unary() writes itself.
                unary(sym_.select, it, out, [&] { condition(it.kids[1], op::select, out); });
                return;
            case op::project:
                unary(sym_.project, it, out, [&] { names(it.list, 0, out); });
                return;
            case op::rename:
                unary(sym_.rename, it, out, [&] { renaming(it, out); });
                return;
            // condition() prints these four kinds itself and sends the others back here, so the
            // two methods cannot call each other endlessly on one term.
            case op::compare:
            case op::AND:
            case op::OR:
            case op::NOT:
                condition(index, op::select, out);
                return;
            default:
                binary(it, out);
                return;
        }
    }

  private:
    bool latex() const { return form_ == textbookform::latex; }

    // The length of the UTF-8 character at the start of `text`, or 0 when its bytes are not
    // one.
    static std::size_t utf8length(std::string_view text) {
        // Reads the first byte unchecked, so `text` must not be empty.
        const auto lead = static_cast<unsigned char>(text.front());
        // Below 0xC2 are ASCII, continuation bytes and two leads that could only start overlong
        // forms; from 0xF5 on, a code would lie past the end of Unicode. ASCII gives 0 too, but
        // escaped() asks only about bytes from 0x80 up.
        const std::size_t length = lead < 0xC2   ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        // A character cut off by the end of the text counts as broken: a lead of 0xE2 asks for 3
        // bytes, so with only 2 left the result is 0.
        if (length == 0 || length > text.size()) return 0;
        for (std::size_t i = 1; i < length; ++i) {
            // Continuation bytes have the form 10xxxxxx, so the top two bits must be 10.
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
        }
        return length;
    }

    // Text in LaTeX's text mode, each character that means something there escaped. A byte
    // that is no UTF-8 cannot be typeset: it is written as its code, \xE9.
    static void escaped(std::string_view text, std::string& out) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            if (static_cast<unsigned char>(c) >= 0x80) {
                const std::size_t length = utf8length(text.substr(at));
                if (length == 0) {
                    const auto byte = static_cast<unsigned char>(c);
                    out += "\\textbackslash{}x";
                    // The high half of the byte comes first: 0xE9 gives 'E' from 0xE and then '9'
                    // from 0x9.
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += text.substr(at, length);
                    // The loop's own ++at steps over the last byte, so a character of 3 bytes
                    // skips 2 here. Without this its continuation bytes would be looked at again
                    // and written as codes.
                    at += length - 1;
                }
                continue;
            }
            switch (c) {
                case '\\':
                    // The empty braces end the command word; otherwise a letter that follows in
                    // the text would be read as part of it.
                    out += "\\textbackslash{}";
                    break;
                case '~':
                    out += "\\textasciitilde{}";
                    break;
                case '^':
                    out += "\\textasciicircum{}";
                    break;
                // For these a backslash in front is enough: a_b becomes a\_b.
                case '{':
                case '}':
                case '$':
                case '&':
                case '#':
                case '%':
                case '_':
                    out += '\\';
                    out += c;
                    break;
                // Outside the typewriter font these would print as other characters.
                case '<':
                    out += "\\textless{}";
                    break;
                case '>':
                    out += "\\textgreater{}";
                    break;
                case '|':
                    out += "\\textbar{}";
                    break;
                case '"':
                    out += "''";
                    break;
                default:
                    out += c;
            }
        }
    }

    // Raw pieces come through here as well, so in LaTeX they are escaped and set in italics like a
    // name.
    void name(std::string_view text, std::string& out) const {
        if (!latex()) {
            out += text;
            return;
        }
        out += "\\textit{";
        escaped(text, out);
        out += '}';
    }

    // The text already includes its quotes, so none are added: in LaTeX 'a_b' becomes
    // \texttt{'a\_b'}.
    void constant(std::string_view text, std::string& out) const {
        if (!latex()) {
            out += text;
            return;
        }
        out += "\\texttt{";
        escaped(text, out);
        out += '}';
    }

    // In LaTeX every name and constant starts with a command, and a subscript with "_": no
    // letter ever follows a symbol's command word, which needs no space after it.
    static void symbol(std::string_view text, std::string& out) { out += text; }

    void names(const std::vector<std::string_view>& list, std::size_t from,
               std::string& out) const {
        for (std::size_t i = from; i < list.size(); ++i) {
            // Compared with `from`, not with 0: renaming() starts at 1 to pass over the new table
            // name, and no comma may stand before the first column.
            if (i > from) out += ", ";
            name(list[i], out);
        }
    }

    void renaming(const term& it, std::string& out) const {
        if (!it.arrows) {
            // Without arrows the list must hold at least the new table name, which both readers
            // put in first.
            name(it.list.front(), out);
            out += '(';
            names(it.list, 1, out);
            out += ')';
            return;
        }
        // The list holds old and new names in turn, and the new one is printed first: {a, x, b, y}
        // becomes x←a, y←b.
        for (std::size_t i = 0; i + 1 < it.list.size(); i += 2) {
            if (i > 0) out += ", ";
            name(it.list[i + 1], out);
            out += latex() ? "\\leftarrow" : "←";
            name(it.list[i], out);
        }
    }

    // σ, π and ρ: the symbol, what it is about as a subscript, the operand in parentheses.
    template <typename Subscript>
    void unary(std::string_view what, const term& it, std::string& out,
               const Subscript& subscript) const {
        symbol(what, out);
        // Unicode text has no subscript, so spaces set it apart: σ a = b (R) against
        // \sigma_{...}(R). The operand's parentheses are always written, so its kind need not be
        // looked at.
        out += latex() ? "_{" : " ";
        subscript();
        out += latex() ? "}(" : " (";
        expression(it.kids[0], out);
        out += ')';
    }

    std::string_view binarysymbol(op kind) const {
        switch (kind) {
            case op::product:
                return sym_.product;
            case op::unite:
                return sym_.unite;
            case op::minus:
                return sym_.minus;
            case op::intersect:
                return sym_.intersect;
            case op::divide:
                return sym_.divide;
            // A θ-join and a natural join share one symbol; binary() tells them apart by printing
            // the condition of the first.
            default:
                return sym_.join;
        }
    }

    void operand(int index, bool bare, std::string& out) const {
        if (bare) {
            expression(index, out);
            return;
        }
        out += '(';
        expression(index, out);
        out += ')';
    }

    void binary(const term& it, std::string& out) const {
        const op left = terms_[static_cast<std::size_t>(it.kids[0])].kind;
        const op right = terms_[static_cast<std::size_t>(it.kids[1])].kind;
        // The left side goes bare when it is not binary or continues a chain of the same operator:
        // (A − B) − C is printed as A − B − C, while (A ∪ B) − C keeps its parentheses.
        operand(it.kids[0], !isbinary(left) || (left == it.kind && chainsleft(it.kind)), out);
        out += ' ';
        symbol(binarysymbol(it.kind), out);
        // The condition goes right after the symbol and before the right operand, as a subscript
        // in LaTeX: A \bowtie_{...} B.
        if (it.kind == op::join) {
            out += latex() ? "_{" : " ";
            condition(it.kids[2], op::select, out);
            if (latex()) out += '}';
        }
        out += ' ';
        // A binary right side is wrapped even when the operator is the same, since A − (B − C) is
        // not A − B − C.
        operand(it.kids[1], !isbinary(right), out);
    }

    // A condition inside `outer` (select for the whole condition): an AND or OR inside the
    // other, and anything but a comparison under a NOT, in parentheses.
    void condition(int index, op outer, std::string& out) const {
        const term& it = terms_[static_cast<std::size_t>(index)];
        switch (it.kind) {
            case op::compare:
                expression(it.kids[0], out);
                out += ' ';
                symbol(sym_.compare[comparisonindex(it.comparison)], out);
                out += ' ';
                expression(it.kids[1], out);
                return;
            case op::NOT:
                symbol(sym_.NOT, out);
                // NOT writes these parentheses itself, around a single comparison too: ¬(a = b).
                // That is why an AND or OR directly below it adds none.
                out += '(';
                condition(it.kids[0], op::NOT, out);
                out += ')';
                return;
            case op::AND:
            case op::OR: {
                // Only a change between AND and OR needs parentheses: an OR under an AND gives (a
                // ∨ b) ∧ c in outline, while an AND under an AND is left bare on either side, as
                // regrouping it does not change its meaning.
                const bool wrap = outer != op::select && outer != op::NOT && outer != it.kind;
                if (wrap) out += '(';
                condition(it.kids[0], it.kind, out);
                out += ' ';
                symbol(it.kind == op::AND ? sym_.AND : sym_.OR, out);
                out += ' ';
                condition(it.kids[1], it.kind, out);
                if (wrap) out += ')';
                return;
            }
            default:
                // Whatever is no condition, such as a raw piece, is printed as an expression. It
                // gets no parentheses here.
                expression(index, out);
                return;
        }
    }

    const std::vector<term>& terms_;
    textbookform form_;
    const symbols& sym_;
};

// The one-line query's tree as terms; the first term made is the root.
class treereader {
  public:
    explicit treereader(const querytree& tree) : tree_(tree) {}

    // Can be called once per reader, as it moves the terms out. A query that is too long gives an
    // empty vector, which textbook() turns into an empty string.
    std::vector<term> read() {
        if (!tree_.toolong()) add(tree_.root());
        return std::move(terms_);
    }

  private:
    int add(const querynode& node) {
        const int index = static_cast<int>(terms_.size());
        // Takes the slot before the operands are read, so a parent comes before its operands: R −
        // S puts the minus at 0, R at 1 and S at 2.
        terms_.emplace_back();
        // build() appends the operands to the same vector and may move its storage, so the term is
        // made apart and stored by index afterwards. A reference to the slot taken before this
        // call could dangle.
        term made = build(node);
        terms_[static_cast<std::size_t>(index)] = std::move(made);
        return index;
    }

    int child(const querynode& node, int which) {
        const querynode* operand = tree_.child(node, which);
        if (operand != nullptr) return add(*operand);
        // An operand for which the tree has no node still gets a term, holding its text, so the
        // parent's kids keep their number and positions.
        terms_.push_back({op::raw, tree_.text(node.operands[which]), nodekind::EQ, {}, false, {}});
        return static_cast<int>(terms_.size()) - 1;
    }

    term build(const querynode& node) {
        term made;
        made.text = tree_.text(node.text);
        switch (node.kind) {
            case nodekind::table:
                made.kind = op::name;
                return made;
            case nodekind::unite:
            case nodekind::minus:
            case nodekind::product:
                made.kind = node.kind == nodekind::unite   ? op::unite
                            : node.kind == nodekind::minus ? op::minus
                                                           : op::product;
                // A braced list is evaluated from left to right, so the left operand's terms are
                // added before the right one's.
                made.kids = {child(node, 0), child(node, 1)};
                return made;
            case nodekind::project:
                made.kind = op::project;
                for (const piece& column : tree_.columnlist(node)) made.list.push_back(column.text);
                made.kids = {child(node, 0)};
                return made;
            case nodekind::rename: {
                made.kind = op::rename;
                const renameheader& header = tree_.renamed(node);
                // `arrows` stays false here, so the first entry is read as the new table name and
                // the rest as its columns.
                made.list.push_back(header.name);
                for (const piece& column : header.columns) made.list.push_back(column.text);
                made.kids = {child(node, 0)};
                return made;
            }
            case nodekind::select:
                made.kind = op::select;
                made.kids = {child(node, 0), child(node, 1)};
                return made;
            case nodekind::AND:
            case nodekind::OR:
                made.kind = node.kind == nodekind::AND ? op::AND : op::OR;
                made.kids = {child(node, 0), child(node, 1)};
                return made;
            case nodekind::NOT:
                made.kind = op::NOT;
                made.kids = {child(node, 0)};
                return made;
            // These are kept as raw text, so the rest of the query can still be printed around
            // them.
            case nodekind::notacondition:
            case nodekind::toodeep:
                made.kind = op::raw;
                return made;
            // Kinds not named above are taken for comparisons, and their own kind picks the
            // symbol. A new node kind of another sort needs a case before this one.
            default:
                return comparison(node);
        }
    }

    term comparison(const querynode& node) {
        term made;
        made.kind = op::compare;
        made.comparison = node.kind;
        // The sides become terms directly, without add(), since a name or a constant has no
        // operands that would need a slot reserved first.
        for (const comparand& side : tree_.compared(node)) {
            terms_.push_back({side.constant ? op::constant : op::name,
                              side.text.text,
                              nodekind::EQ,
                              {},
                              false,
                              {}});
            made.kids.push_back(static_cast<int>(terms_.size()) - 1);
        }
        return made;
    }

    const querytree& tree_;
    std::vector<term> terms_;
};

// A query file's statements as terms: each statement's root, in file order.
class filereader {
  public:
    explicit filereader(const queryfile& file) : file_(file) {}

    // A reference to the reader's own vector: the reader has to live as long as a printer that
    // uses it.
    std::vector<term>& terms() { return terms_; }

    // Reserves its slot first and stores by index, for the same reasons as in treereader. The
    // index is returned because the statements share one vector, so only the first root added is
    // at 0.
    int add(int index) {
        const ranode& node = file_.node(index);
        const int at = static_cast<int>(terms_.size());
        terms_.emplace_back();
        term made = build(node);
        terms_[static_cast<std::size_t>(at)] = std::move(made);
        return at;
    }

  private:
    std::string_view text(const ratoken& token) const { return file_.text(token); }

    term build(const ranode& node) {
        term made;
        made.text = text(node.first);
        // A value becomes a constant; another shape that is not a call leaves on the next line as
        // a name.
        if (node.shape == ranode::form::value) made.kind = op::constant;
        if (node.shape != ranode::form::call) return made;
        // Command words are looked up before condition words, so a word known to both would be
        // read as a command.
        if (const commandword* word = commandnamed(made.text)) return command(*word, node);
        if (const queryword* word = conditionnamed(made.text)) return condition(*word, node);
        made.kind = op::raw;
        return made;
    }

    // Reads the first `count` arguments in order and returns their indexes; arguments beyond that
    // are left to the caller, as project and rename do with their column names.
    std::vector<int> operands(const ranode& node, std::size_t count) {
        std::vector<int> kids;
        for (std::size_t i = 0; i < count && i < node.args.size(); ++i) {
            kids.push_back(add(node.args[i]));
        }
        return kids;
    }

    term command(const commandword& word, const ranode& node) {
        // Indexed by the numeric value of the command, so the order must be that of the `command`
        // enum, not that of `op`. A command added there without an entry here would read past the
        // end or get another operator's kind.
        static constexpr op kinds[] = {op::unite,     op::minus,  op::product, op::project,
                                       op::rename,    op::select, op::join,    op::natjoin,
                                       op::intersect, op::divide};
        term made;
        made.kind = kinds[static_cast<std::size_t>(word.which)];
        switch (word.which) {
            case command::project:
                made.kids = operands(node, 1);
                // Argument 0 is the operand; the others are column names, kept as text because the
                // subscript only lists them.
                for (std::size_t i = 1; i < node.args.size(); ++i) {
                    made.list.push_back(text(file_.node(node.args[i]).first));
                }
                return made;
            case command::rename:
                made.kids = operands(node, 1);
                renaming(node, made);
                return made;
            case command::select:
                made.kids = operands(node, 2);
                return made;
            // The third argument is the condition, which binary() expects as the third child.
            case command::join:
                made.kids = operands(node, 3);
                return made;
            default:
                made.kids = operands(node, 2);
                return made;
        }
    }

    // rename(A, S(x, y)) or rename(A, a -> x, b -> y).
    void renaming(const ranode& node, term& made) {
        // The first argument after the operand decides the form for the whole rename. at() throws
        // when there is none, where [] would read past the end.
        const ranode& first = file_.node(node.args.at(1));
        if (first.shape == ranode::form::call) {
            made.list.push_back(text(first.first));
            for (int column : first.args) made.list.push_back(text(file_.node(column).first));
            return;
        }
        made.arrows = true;
        for (std::size_t i = 1; i < node.args.size(); ++i) {
            const ranode& arrow = file_.node(node.args[i]);
            // Old name, then new name, the order the printer's pairs rely on: a -> x, b -> y is
            // stored as {a, x, b, y}.
            made.list.push_back(text(arrow.first));
            made.list.push_back(text(arrow.second));
        }
    }

    term condition(const queryword& word, const ranode& node) {
        term made;
        switch (word.kind) {
            case nodekind::AND:
            case nodekind::OR:
                made.kind = word.kind == nodekind::AND ? op::AND : op::OR;
                made.kids = operands(node, 2);
                return made;
            case nodekind::NOT:
                made.kind = op::NOT;
                made.kids = operands(node, 1);
                return made;
            // The remaining words are taken for comparisons; the word's kind is kept, as it picks
            // the symbol.
            default:
                made.kind = op::compare;
                made.comparison = word.kind;
                made.kids = operands(node, 2);
                return made;
        }
    }

    const queryfile& file_;
    std::vector<term> terms_;
};

}  // namespace

std::string textbook(const querytree& tree, textbookform form) {
    // The reader is a temporary, but the terms are moved out of it and their views point into the
    // query, so both outlast this line.
    const std::vector<term> terms = treereader(tree).read();
    std::string out;
    if (!terms.empty()) printer(terms, form).expression(0, out);
    return out;
}

std::string textbook(const queryfile& file, textbookform form) {
    filereader reader(file);
    // The statements are read first and printed afterwards; each root is paired with its statement
    // because the name, if there is one, is printed before the expression.
    std::vector<std::pair<const rastatement*, int>> roots;
    for (const rastatement& statement : file.statements()) {
        // A negative root means that the statement has no expression; it is skipped and leaves no
        // blank line.
        if (statement.root >= 0) roots.emplace_back(&statement, reader.add(statement.root));
    }
    const printer print(reader.terms(), form);
    std::string out;
    for (const auto& [statement, root] : roots) {
        // The break goes before each statement but the first, so the text does not end with one.
        if (!out.empty()) out += '\n';
        if (statement->named) {
            term named{op::name, file.text(statement->name), nodekind::EQ, {}, false, {}};
            // The printer works on indexes into a vector, so the statement's name gets a vector of
            // its own with one term. That way it is escaped and styled like the other names,
            // giving a line such as B ← A − C.
            const std::vector<term> one = {named};
            printer(one, form).expression(0, out);
            out += form == textbookform::latex ? " \\leftarrow " : " ← ";
        }
        print.expression(root, out);
    }
    return out;
}

}  // namespace relquery
