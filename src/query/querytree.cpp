// The reader: the query line cut and split once, by the rules evaluation follows, into nodes.
#include "query/querytree.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <utility>

#include "query/cutting.h"

namespace relquery {

namespace {

// An operand holding a single quote is a constant: its first and last characters are
// dropped and blanks trimmed. Any other operand names a column.
comparand readoperand(const piece& operand) {
    comparand read;
    read.text = operand.sub(trim(operand.text));
    std::string_view text = read.text.text;
    read.constant = text.find('\'') != std::string_view::npos;
    if (read.constant && text.size() >= 2) read.value = trim(text.substr(1, text.size() - 2));
    return read;
}

}  // namespace

// Reads expressions and conditions one node at a time, with a list of pieces still to read
// instead of recursion: a query may nest twenty thousand levels deep.
class querytree::reader {
  public:
    explicit reader(querytree& tree) : tree_(tree), index_(tree.query_) {}

    void read(std::string_view query) {
        pending_.push_back({query, -1, 0, 1, false});
        while (!pending_.empty()) {
            toread next = pending_.back();
            pending_.pop_back();
            int me = next.condition ? condition(next.text, next.parent, next.depth)
                                    : expression(next.text, next.parent, next.depth);
            if (next.parent >= 0) at(next.parent).child[next.which] = me;
        }
    }

  private:
    // A piece still to read: the node it belongs to, and which of its children it is.
    struct toread {
        std::string_view text;
        int parent;
        int which;
        int depth;
        bool condition;
    };

    int expression(std::string_view text, int parent, int depth) {
        if (depth > kMaxDepth) return add(nodekind::toodeep, text, text.substr(0, 1), parent);
        headread read = readhead(text, kCommandWords, commandin);
        if (!read.held) return add(nodekind::table, text, read.head, parent);
        nodekind kind = read.exact ? read.exact->kind : nodekind::select;
        bool fellback = false;
        auto [left, right] = index_.split(read.args, &fellback);
        int me = add(kind, text, read.head, parent, read.odd());
        setoperands(me, {left, right}, 2);
        at(me).fellback = fellback;
        switch (kind) {
            case nodekind::unite:
            case nodekind::minus:
            case nodekind::product:
                later(left, me, 0, depth, false);
                later(right, me, 1, depth, false);
                break;
            case nodekind::project:
                at(me).read = static_cast<int>(tree_.columnlists_.size());
                tree_.columnlists_.push_back(columnlist(tree_.pieceof(at(me).operands[1])));
                later(left, me, 0, depth, false);
                break;
            case nodekind::rename:
                at(me).read = static_cast<int>(tree_.headers_.size());
                tree_.headers_.push_back(header(tree_.pieceof(at(me).operands[1])));
                later(left, me, 0, depth, false);
                break;
            default:
                later(left, me, 0, depth, false);
                later(trim(right), me, 1, depth, true);
                break;
        }
        return me;
    }

    int condition(std::string_view text, int parent, int depth) {
        if (depth > kMaxDepth) return add(nodekind::toodeep, text, text.substr(0, 1), parent);
        // Of the words a head holds, the last of the table: "NOT" whenever it holds that one.
        headread read = readhead(text, kConditionWords, conditionin);
        if (!read.held) return add(nodekind::notacondition, text, read.head, parent);
        std::string_view left = read.args, right;
        bool fellback = false;
        if (read.held->kind != nodekind::NOT) {
            std::tie(left, right) = index_.split(read.args, &fellback);
        }
        nodekind kind = read.exact ? read.exact->kind : nodekind::NOT;
        int me = add(kind, text, read.head, parent, read.odd());
        at(me).fellback = fellback;
        if (kind == nodekind::NOT) {
            setoperands(me, {left, {}}, 1);
            later(left, me, 0, depth, true);
        } else {
            setoperands(me, {left, right}, 2);
            if (kind == nodekind::AND || kind == nodekind::OR) {
                later(left, me, 0, depth, true);
                later(right, me, 1, depth, true);
            }
        }
        return me;
    }

    // The pieces of `list`, a view into `within`, between its commas, trimmed when asked.
    static std::vector<piece> atcommas(const piece& within, std::string_view list, bool trimmed) {
        std::vector<piece> names;
        for (std::size_t start = 0;;) {
            std::size_t comma = list.find(',', start);
            std::string_view name = list.substr(start, comma - start);
            names.push_back(within.sub(trimmed ? trim(name) : name));
            if (comma == std::string_view::npos) return names;
            start = comma + 1;
        }
    }

    // The column list of project: every comma splits it, blanks around names go.
    static std::vector<piece> columnlist(const piece& list) {
        return atcommas(list, list.text, true);
    }

    // The header of rename, "S(x, y)": the name before the first "(", then the names up to
    // the last character, whatever it is, split at every comma with their blanks. Without a
    // "(" the names are the header less its last character.
    static renameheader header(const piece& operand) {
        renameheader read;
        read.text = operand.sub(trim(operand.text));
        std::string_view text = read.text.text;
        std::size_t open = text.find('(');
        read.name = text.substr(0, open);
        std::string_view list = text.substr(text.size());
        if (open != std::string_view::npos) {
            if (open + 1 < text.size()) list = text.substr(open + 1, text.size() - open - 2);
        } else if (!text.empty()) {
            list = text.substr(0, text.size() - 1);
        }
        read.columns = atcommas(read.text, list, false);
        return read;
    }

    // A piece cut into its head and argument text, with the word the head is exactly and
    // the word it holds: the exact one, or else the one `holds` finds in it (null for none).
    struct headread {
        std::string_view head, args;
        const queryword* exact = nullptr;
        const queryword* held = nullptr;

        // The word of a head that holds one without being it.
        const queryword* odd() const { return exact ? nullptr : held; }
    };

    static headread readhead(std::string_view text, std::span<const queryword> words,
                             const queryword* (*holds)(std::string_view)) {
        headread read;
        std::tie(read.head, read.args) = cut(text);
        for (const queryword& word : words) {
            if (read.head == word.text) read.exact = &word;
        }
        read.held = read.exact ? read.exact : holds(read.head);
        return read;
    }

    querynode& at(int index) { return tree_.nodes_[static_cast<std::size_t>(index)]; }

    // Every piece the reader cuts is a view into the query line.
    span spanof(std::string_view text) const {
        return {static_cast<std::uint32_t>(text.data() - tree_.query_.data()),
                static_cast<std::uint32_t>(text.size())};
    }

    // A head that holds a word without being it keeps the word it holds.
    int add(nodekind kind, std::string_view text, std::string_view head, int parent,
            const queryword* oddword = nullptr) {
        querynode& node = tree_.nodes_.emplace_back();
        node.oddword = oddword;
        node.kind = kind;
        node.text = spanof(text);
        node.head = spanof(head);
        node.parent = parent;
        std::size_t open = node.head.offset + node.head.length;
        if (open < tree_.query_.size() && tree_.query_[open] == '(') {
            const group* inner = tree_.structure_.groupat(open);
            node.group = static_cast<std::int32_t>(inner - tree_.structure_.groups().data());
        }
        return static_cast<int>(tree_.nodes_.size()) - 1;
    }

    void setoperands(int index, std::pair<std::string_view, std::string_view> operands,
                     std::size_t count) {
        querynode& node = at(index);
        node.operands[0] = spanof(operands.first);
        if (count > 1) node.operands[1] = spanof(operands.second);
        node.operandcount = count;
    }

    // A child one level deeper, read after the node itself.
    void later(std::string_view text, int parent, int which, int depth, bool condition) {
        pending_.push_back({text, parent, which, depth + 1, condition});
    }

    querytree& tree_;
    splitindex index_;
    std::vector<toread> pending_;
};

namespace {

// Positions in the query are 32 bits.
bool readable(const std::string& query) {
    return query.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

}  // namespace

querytree::querytree(std::string query)
    : query_(std::move(query)),
      structure_(readable(query_) ? std::string_view(query_) : std::string_view()) {
    if (!readable(query_)) return;
    // Every node but a table name or a piece that cannot be read holds a "(" of its own, and
    // each has at most two children: room for all nodes at once, instead of growing by copies.
    nodes_.reserve(2 * structure_.groups().size() + 1);
    reader(*this).read(trim(query_));
}

std::optional<std::size_t> querytree::written(const querynode& node) const {
    const group* inner = groupof(node);
    if (!inner) return std::nullopt;
    std::string_view args = text({inner->open + 1, inner->close - inner->open - 1});
    return trim(args).empty() ? 0 : inner->commas + 1;
}

std::array<comparand, 2> querytree::compared(const querynode& comparison) const {
    return {readoperand(pieceof(comparison.operands[0])),
            readoperand(pieceof(comparison.operands[1]))};
}

}  // namespace relquery
