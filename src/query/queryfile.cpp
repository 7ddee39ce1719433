// The reader of query files: the text cut into tokens, then statements and expressions read
// from them by recursive descent, each level counted against the nesting limit.
#include "query/queryfile.h"

#include <limits>
#include <utility>

#include "diag/errors.h"

namespace relquery {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The characters that end a name; "--" and "->" end it too.
bool delimiter(char c) {
    // A single "-" or ">" does not end a name, so a-b is one name, while the name loop in cut()
    // stops at the pairs and a->b gives a name, an arrow and a name.
    return blank(c) || c == '(' || c == ')' || c == ',' || c == ';' || c == '=' || c == '\'';
}

// The end kind breaks out of the switch to the final return, so a value outside the enumeration
// would still yield a phrase for the messages.
std::string tokenword(tokenkind kind) {
    switch (kind) {
        case tokenkind::open:
            return "\"(\"";
        case tokenkind::close:
            return "\")\"";
        case tokenkind::comma:
            return "\",\"";
        case tokenkind::semicolon:
            return "\";\"";
        case tokenkind::equals:
            return "\"=\"";
        case tokenkind::arrow:
            return "\"->\"";
        case tokenkind::value:
            return "a quoted value";
        case tokenkind::name:
            return "a name";
        case tokenkind::end:
            break;
    }
    return "the end of the file";
}

}  // namespace

// Lives only while the constructor runs. It first cuts the whole text into tokens_, then walks
// them with next_, filling the file's nodes_ and statements_; being nested, it can reach those
// private members.
class queryfile::reader {
  public:
    explicit reader(queryfile& file) : file_(file), text_(file.text_) {}

    // Runs of semicolons count as nothing, so "a;; b" holds two statements, and a file of only
    // blanks, comments and semicolons ends in the error below.
    void read() {
        cut();
        while (true) {
            while (at().kind == tokenkind::semicolon) ++next_;
            if (at().kind == tokenkind::end) break;
            rastatement statement = readstatement();
            // expression() stops at the first token it cannot use and leaves it unread, so "a b"
            // is caught here, at b.
            if (at().kind != tokenkind::semicolon && at().kind != tokenkind::end) unexpected();
            // The ending token is recorded but not taken; the skipping loop above takes the
            // semicolon on the next round.
            statement.end = at();
            file_.statements_.push_back(statement);
        }
        if (file_.statements_.empty()) {
            queryerror(diagid::file_no_statement, {}).raise();
        }
    }

  private:
    // The lexer: every token of the file at once, with its line and column.
    // A byte order mark, which some editors put at the start of a file, is skipped.
    void cut() {
        std::size_t i = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0, size = text_.size();
        while (i < size) {
            char c = text_[i];
            if (c == '\n') {
                ++line_;
                // Columns are counted from here, so the start of the line moves together with the
                // line number.
                linestart_ = ++i;
                continue;
            }
            if (blank(c)) {
                ++i;
                continue;
            }
            // This test and the one for "->" have to come before the name branch: a name stops in
            // front of either pair, so there it would be empty and i would never advance. The
            // comment's line feed is left unread for the branch above to count.
            if (c == '-' && i + 1 < size && text_[i + 1] == '-') {
                while (i < size && text_[i] != '\n') ++i;
                continue;
            }
            if (c == '-' && i + 1 < size && text_[i + 1] == '>') {
                i = add(tokenkind::arrow, i, 2);
            } else if (c == '\'') {
                i = add(tokenkind::value, i, valuelength(i));
            } else if (c == '(' || c == ')' || c == ',' || c == ';' || c == '=') {
                tokenkind kind = c == '('   ? tokenkind::open
                                 : c == ')' ? tokenkind::close
                                 : c == ',' ? tokenkind::comma
                                 : c == ';' ? tokenkind::semicolon
                                            : tokenkind::equals;
                i = add(kind, i, 1);
            } else {
                std::size_t end = i;
                while (end < size && !delimiter(text_[end]) &&
                       !(text_[end] == '-' && end + 1 < size &&
                         (text_[end + 1] == '-' || text_[end + 1] == '>'))) {
                    ++end;
                }
                i = add(tokenkind::name, i, end - i);
            }
        }
        // The end of a last line that ends in a carriage return stands before it, at the end
        // of the line as it is shown.
        bool returnlast = size > linestart_ && text_[size - 1] == '\r';
        // The list always closes with this token. The parser relies on it, since it looks at
        // tokens without checking bounds and never takes this one.
        add(tokenkind::end, returnlast ? size - 1 : size, 0);
    }

    // Returns the offset just past the token, where cutting goes on. Columns are bytes counted
    // from 1: a token at offset 14 on a line starting at 10 has column 5. The constructor's size
    // limit keeps the offset within 32 bits.
    std::size_t add(tokenkind kind, std::size_t at, std::size_t length) {
        ratoken token;
        token.kind = kind;
        token.offset = static_cast<std::uint32_t>(at);
        token.where = {line_, static_cast<long>(at - linestart_) + 1, length};
        tokens_.push_back(token);
        return at + length;
    }

    // A value runs from its quote to the first later quote on the line that is followed, past
    // blanks, by ",", ")", ";", a comment or the line's end: so a value may hold quotes
    // ('O'Brien') but never spans lines. The one-line query cuts its expressions at
    // parentheses, so a value holding one could not be read back as it was written.
    std::size_t valuelength(std::size_t open) {
        std::size_t lineend = text_.find('\n', open);
        if (lineend == std::string::npos) lineend = text_.size();
        // In 'O'Brien') the quote at 2 is followed by B and passed over; the one at 8 is followed
        // by ")" and closes the value, giving length 9. When no quote is left, find returns npos,
        // which is not below lineend, and the loop ends.
        for (std::size_t close = text_.find('\'', open + 1); close < lineend;
             close = text_.find('\'', close + 1)) {
            std::size_t after = close + 1;
            while (after < lineend && blank(text_[after])) ++after;
            // The line's end is treated as a comma, so a value may be the last thing on its line.
            char c = after < lineend ? text_[after] : ',';
            bool comment = c == '-' && after + 1 < lineend && text_[after + 1] == '-';
            if (c != ',' && c != ')' && c != ';' && !comment) continue;
            std::size_t length = close + 1 - open;
            std::size_t parenthesis = text_.substr(open, length).find_first_of("()");
            if (parenthesis != std::string::npos) {
                // The parenthesis was found relative to the opening quote, so the quote's offset
                // is added back before the column is computed.
                place where = {line_, static_cast<long>(open + parenthesis - linestart_) + 1, 1};
                queryerror(diagid::file_parenthesis_in_value, where).raise();
            }
            return length;
        }
        place where = {line_, static_cast<long>(open - linestart_) + 1, 1};
        queryerror(diagid::file_value_unclosed, where)
            .note("a value ends at a quote followed by \",\", \")\" or the end of the line")
            .raise();
    }

    // The reference stays good through the whole parse, because tokens_ no longer changes once
    // cut() has returned.
    const ratoken& at() const { return tokens_[next_]; }
    // Clamped to the last token, so looking ahead from the end gives the end again.
    const ratoken& after() const { return tokens_[std::min(next_ + 1, tokens_.size() - 1)]; }
    ratoken take() { return tokens_[next_++]; }

    rastatement readstatement() {
        rastatement statement;
        // Two tokens are needed to tell "R = a" from a statement that is just an expression
        // starting with R.
        if (at().kind == tokenkind::name && after().kind == tokenkind::equals) {
            statement.named = true;
            statement.name = take();
            take();
        }
        statement.root = expression(1);
        return statement;
    }

    // Returns the index of the node read. Arguments are stored before their call, so f(a, b) in an
    // empty file gives a 0, b 1 and f 2, and a node's arguments always have lower indexes than its
    // own.
    int expression(int depth) {
        const ratoken& first = at();
        // Checked before anything recurses, which bounds the stack: depth 20000 is read, 20001 is
        // refused.
        if (depth > kMaxDepth) {
            queryerror(diagid::file_too_deep, first.where, {std::to_string(kMaxDepth)}).raise();
        }
        ranode node;
        node.first = first;
        if (first.kind == tokenkind::value) {
            node.shape = ranode::form::value;
            take();
            return add(std::move(node));
        }
        if (first.kind != tokenkind::name) missing();
        take();
        // Accepted wherever an expression may stand, not only inside rename. Arrows do not chain:
        // in "a -> b -> c" the second one is left for the caller to refuse.
        if (at().kind == tokenkind::arrow) {
            take();
            if (at().kind != tokenkind::name) {
                queryerror(diagid::file_arrow_needs_name, at().where).raise();
            }
            node.shape = ranode::form::arrow;
            node.second = take();
            return add(std::move(node));
        }
        if (at().kind != tokenkind::open) return add(std::move(node));
        node.shape = ranode::form::call;
        ratoken open = take();
        // An empty pair of parentheses is read as a call without arguments.
        if (at().kind != tokenkind::close) {
            while (true) {
                // Asked before reading an argument, so that "f(a," at the end of the file is
                // reported as an unclosed "(" and not as a missing expression.
                if (at().kind == tokenkind::end || at().kind == tokenkind::semicolon) {
                    unclosed(open);
                }
                node.args.push_back(expression(depth + 1));
                if (at().kind == tokenkind::close) break;
                if (at().kind == tokenkind::end || at().kind == tokenkind::semicolon) {
                    unclosed(open);
                }
                if (at().kind != tokenkind::comma) {
                    queryerror(diagid::file_comma_expected, at().where, {tokenword(at().kind)})
                        .note("the \"(\" it would close", open.where)
                        .raise();
                }
                take();
            }
        }
        // The loop leaves only at ")", which is kept because placeof() measures the call up to it.
        node.second = take();
        return add(std::move(node));
    }

    // Nodes refer to each other by index, since growing the vector may move them. Each node uses
    // up at least one byte of text, so the size limit also keeps the index within int.
    int add(ranode node) {
        file_.nodes_.push_back(std::move(node));
        return static_cast<int>(file_.nodes_.size()) - 1;
    }

    // An expression was expected at the current token.
    [[noreturn]] void missing() {
        const ratoken& token = at();
        // Stands for "(", the only kind left to the default: names and values are consumed by
        // expression() before it gets here.
        diagid which = diagid::file_parenthesis_misplaced;
        switch (token.kind) {
            case tokenkind::close:
            case tokenkind::comma:
                which = diagid::file_operand_missing;
                break;
            case tokenkind::semicolon:
            case tokenkind::end:
                which = diagid::file_expression_missing;
                break;
            case tokenkind::equals:
                which = diagid::file_equals_misplaced;
                break;
            case tokenkind::arrow:
                which = diagid::file_arrow_misplaced;
                break;
            default:
                break;
        }
        queryerror(which, token.where, {tokenword(token.kind)}).raise();
    }

    [[noreturn]] void unclosed(const ratoken& open) {
        queryerror(diagid::file_unclosed, open.where)
            .note("the statement ends here", at().where)
            .raise();
    }

    // A token where a statement should have ended.
    [[noreturn]] void unexpected() {
        // Anything but ")" or "," is taken as the start of a new statement, so "a b" and "R = a =
        // b" both report a missing semicolon.
        const ratoken& token = at();
        diagid which = token.kind == tokenkind::close   ? diagid::file_stray_close
                       : token.kind == tokenkind::comma ? diagid::file_stray_comma
                                                        : diagid::file_semicolon_missing;
        queryerror(which, token.where).raise();
    }

    queryfile& file_;
    // Refers to the file's own text, so offsets in the tokens are offsets there too.
    const std::string& text_;
    std::vector<ratoken> tokens_;
    std::size_t next_ = 0;
    long line_ = 1;
    std::size_t linestart_ = 0;
};

queryfile::queryfile(std::string text) : text_(std::move(text)) {
    // Places are 32 bits, as in the one-line reader.
    if (text_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        queryerror(diagid::file_too_long, {}).raise();
    }
    // The views in lines_ point into text_, so text_ must not change or move after this; a copied
    // object would have views into the other one's text.
    std::string_view all(text_);
    for (std::size_t start = 0;;) {
        // Without a further feed, substr cuts the huge length down to the rest of the text. A text
        // ending in a feed gets a last empty line, so there is one entry for every line number the
        // reader can give.
        std::size_t feed = all.find('\n', start);
        std::string_view line = all.substr(start, feed - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.push_back(line);
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    reader(*this).read();
}

// For "join(A," with "B)" on the next line, the call ends at offset 10 but its first line at 7, so
// the length is 7; written on one line it would reach the ")".
place queryfile::placeof(int index) const {
    const ranode& found = node(index);
    place where = found.first.where;
    std::size_t begin = found.first.offset, end = begin + where.length;
    if (found.shape == ranode::form::call) end = found.second.offset + 1;
    if (found.shape == ranode::form::arrow) end = found.second.offset + found.second.where.length;
    std::string_view line = lines_[static_cast<std::size_t>(where.line - 1)];
    // The line is a view into text_, so the distance between the two pointers is its offset in the
    // file.
    std::size_t lineend = static_cast<std::size_t>(line.data() - text_.data()) + line.size();
    where.length = std::min(end, lineend) - begin;
    return where;
}

}  // namespace relquery
