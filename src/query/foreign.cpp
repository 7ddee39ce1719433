// A small reader of every notation at once: relquery's own calls, SQL's SELECT, the
// textbook's signs, infix conditions. It keeps what it meets that is foreign (a mark) and
// writes what it read back in relquery's form; the smallest expression around the first mark
// is the fix-it.
#include "query/foreign.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "diag/catalogue.h"
#include "query/words.h"

namespace relquery {

namespace {

// Keywords are not told apart here: select, FROM, AND and a table's name all arrive as name, and
// the reader decides by the spelling and by the token that follows.
enum class tok {
    name,
    number,
    value,    // 'text', quotes included
    dquoted,  // "text", quotes included
    open,
    close,
    comma,
    semicolon,
    brace,    // { or [
    unbrace,  // } or ]
    star,
    sign,  // an operator or symbol, one of kSigns
    end,
};

// A token's text is a view, so the query text must outlive the tokens. The last token has kind
// end, an empty text and the text's size as its position.
struct token {
    tok kind = tok::end;
    std::size_t at = 0;
    std::string_view text;
};

// Longest first, so that "<=" is not read as "<" and "=".
constexpr std::string_view kSigns[] = {
    "σ", "π", "ρ",  "⨝",  "⋈",  "∪",  "∩",  "−",  "×",  "÷",  "←", "→", "∧", "∨", "¬", "≠",
    "≤", "≥", ":=", "<-", "->", "<>", "!=", "<=", ">=", "==", "=", "<", ">", "-", "/", "_",
};

// The textbook's signs and the relquery word each stands for.
struct signword {
    std::string_view sign;
    std::string_view word;
};
// The ASCII "-" stands here beside the true minus sign, so a lookup alone does not make it an
// operator; expression() also looks at the blank before it. Both join signs give natjoin, which
// expression() turns into join when a condition follows the sign.
constexpr signword kTableSigns[] = {
    {"σ", "select"},  {"π", "project"}, {"ρ", "rename"},    {"⨝", "natjoin"},
    {"⋈", "natjoin"}, {"∪", "union"},   {"∩", "intersect"}, {"−", "minus"},
    {"-", "minus"},   {"×", "product"}, {"÷", "divide"},
};
constexpr signword kComparisons[] = {
    {"=", "EQ"},   {"==", "EQ"}, {"<>", "NEQ"}, {"!=", "NEQ"}, {"≠", "NEQ"}, {"<", "LT"},
    {"<=", "LTE"}, {"≤", "LTE"}, {">", "GT"},   {">=", "GTE"}, {"≥", "GTE"},
};

// Gives an empty view for a sign the table does not hold. Callers use that as the test for whether
// a sign belongs to the table at all, so no entry may have an empty word.
std::string_view wordfor(std::string_view sign, const auto& table) {
    for (const signword& each : table) {
        if (each.sign == sign) return each.word;
    }
    return {};
}

// Only `text` is folded to lower case, so `word` must be given in lower case: "FROM" matches
// "from", but nothing would match "FROM" passed as the word.
bool sameword(std::string_view text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// The match is exact in case, unlike sameword(). These heads are accepted in a query file and
// marked as foreign by call() in a one-line query.
bool isfileword(std::string_view head) {
    return head == "join" || head == "natjoin" || head == "intersect" || head == "divide";
}

// What the text holds that is foreign, and the form to follow when the text could not be read
// back.
struct mark {
    // Position and length are bytes of the query text. The args fill the message of `which`;
    // `form` is a general pattern, which findforeign() replaces with the actual rewriting when a
    // finished piece surrounds the mark.
    std::size_t at = 0, length = 0;
    diagid which = diagid::none;
    std::vector<std::string> args;
    std::string form;
};

// A name or sign as messages quote it.
std::string inquotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A piece read back in relquery's form.
struct readpiece {
    // The range [begin, end) refers to the text as it was written, while `text` is the rewritten
    // form, so the two often differ in length. `filewords` says that the rewritten form needs a
    // word or arrow of query files, and it passes from operands to whatever encloses them.
    std::size_t begin = 0, end = 0;
    std::string text;
    bool filewords = false;
};

// Thrown to abandon the whole reading at the first thing that fits no rule. Marks and pieces
// gathered by then live outside the reader and survive the throw.
struct unreadable {};

class tokenizer {
  public:
    tokenizer(std::string_view text, notationhome home, std::vector<mark>& marks)
        : text_(text), home_(home), marks_(marks) {}

    std::vector<token> read() {
        std::vector<token> tokens;
        std::size_t i = 0;
        while (i < text_.size()) {
            char c = text_[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
            } else if (std::size_t skipped = comment(i); skipped != i) {
                // comment() gives back the position it was handed when no comment starts there, so
                // any other value is where reading goes on.
                i = skipped;
            } else if (c == '\'' || c == '"') {
                std::size_t end = quoteend(i);
                tokens.push_back(
                    {c == '\'' ? tok::value : tok::dquoted, i, text_.substr(i, end - i)});
                i = end;
            } else if (std::string_view sign = signat(i, tokens); !sign.empty()) {
                tokens.push_back({tok::sign, i, sign});
                i += sign.size();
            } else if (std::string_view punct = "(),;{}[]*";
                       punct.find(c) != std::string_view::npos) {
                tok kind = c == '('               ? tok::open
                           : c == ')'             ? tok::close
                           : c == ','             ? tok::comma
                           : c == ';'             ? tok::semicolon
                           : c == '{' || c == '[' ? tok::brace
                           : c == '*'             ? tok::star
                                                  : tok::unbrace;
                tokens.push_back({kind, i, text_.substr(i, 1)});
                ++i;
            } else {
                std::size_t end = i;
                while (end < text_.size() && !endsname(end)) ++end;
                // A byte that ends names but starts no sign, such as a lone ":" or "!", would
                // leave an empty word and the loop standing still. It is taken as a name of one
                // byte instead.
                if (end == i) ++end;
                std::string_view word = text_.substr(i, end - i);
                // A number starts with a digit and holds digits and dots only: 15 and 1.5 are
                // numbers, while 1a and .5 are names.
                bool number =
                    std::all_of(word.begin(), word.end(),
                                [](char d) {
                                    return std::isdigit(static_cast<unsigned char>(d)) || d == '.';
                                }) &&
                    std::isdigit(static_cast<unsigned char>(word[0]));
                tokens.push_back({number ? tok::number : tok::name, i, word});
                i = end;
            }
        }
        // The closing token lets the reader look ahead without testing for the end of the list:
        // at() and take() stop at it.
        tokens.push_back({tok::end, text_.size(), {}});
        return tokens;
    }

  private:
    // Says whether a name that reaches `at` must stop before it. A dot does not stop one, so R.a
    // is a single name, whereas R-1 falls into a name, a sign and a number.
    bool endsname(std::size_t at) const {
        char c = text_[at];
        if (std::string_view(" \t\r\n'\"(),;{}[]*=<>!:#").find(c) != std::string_view::npos) {
            return true;
        }
        if (c == '/' || c == '-') return true;
        // "_" is a name's own byte, but for the subscript sign right after σ.
        if (c == '_') return false;
        // The signs of several bytes end a name too, so R∪S gives three tokens. The list of
        // earlier tokens matters to "_" alone, which has been answered above, and an empty one
        // will do.
        std::vector<token> none;
        return !signat(at, none).empty();
    }

    // The result is the matching entry of kSigns, not a view into the query text, so a sign's
    // position must be taken from its token and never worked out from the view's address. The
    // first entry that fits wins, which is why the table's order counts.
    std::string_view signat(std::size_t at, const std::vector<token>& before) const {
        std::string_view rest = text_.substr(at);
        for (std::string_view sign : kSigns) {
            if (rest.substr(0, sign.size()) != sign) continue;
            // "_" is a sign only right after a table sign: "σ_{a='1'}".
            if (sign == "_" && (before.empty() || before.back().kind != tok::sign ||
                                wordfor(before.back().text, kTableSigns).empty())) {
                continue;
            }
            // The "_" must touch the sign before it: "σ_x" is a sign, a subscript sign and the
            // name x, while in "σ _x" the name is _x.
            if (sign == "_" && before.back().at + before.back().text.size() != at) continue;
            return sign;
        }
        return {};
    }

    // The end of a comment that starts at `at`, or `at` when none does. Comments other than a
    // query file's "--" are marked.
    std::size_t comment(std::size_t at) {
        std::string_view rest = text_.substr(at);
        // Without a further line feed the line ends with the text. The line feed itself stays
        // outside the comment and is skipped as a blank by read().
        std::size_t lineend = std::min(text_.find('\n', at), text_.size());
        // A one-line query's "--" is said by the query's own checks (text after the query, a
        // comment line), which know the query language better.
        if (rest.starts_with("--")) return lineend;
        if (rest.starts_with("//") || rest.starts_with("#")) {
            note(at, lineend, rest.starts_with("#") ? "#" : "//");
            return lineend;
        }
        if (rest.starts_with("/*")) {
            std::size_t close = text_.find("*/", at + 2);
            // A block comment that is not closed takes up the rest of the text.
            std::size_t end = close == std::string_view::npos ? text_.size() : close + 2;
            note(at, end, "/*");
            return end;
        }
        return at;
    }

    // The rewriting depends on where the text lives. In a query file it is the comment itself
    // written with "--"; in a one-line query it is the query with the comment taken out.
    void note(std::size_t at, std::size_t end, std::string_view opener) {
        // A whole line of comment in place of the query is said by the query's own checks.
        if (home_ == notationhome::oneline && startsline(text_) == at) return;
        // Blanks and a carriage return at the end are left out, so the marked stretch stops at the
        // comment's last visible byte.
        std::string_view body = text_.substr(at, end - at);
        while (!body.empty() && (body.back() == '\r' || body.back() == ' ')) body.remove_suffix(1);
        mark found;
        found.at = at;
        found.length = std::max<std::size_t>(body.size(), 1);
        if (home_ == notationhome::queryfile) {
            found.which = diagid::foreign_comment_file;
            found.args = {inquotes(opener)};
            found.form = dashcomment(body, opener);
        } else {
            found.which = diagid::foreign_comment_line;
            found.args = {inquotes(opener)};
            // What stands on either side of the comment is joined and stripped of outer blanks: "R
            // // all" becomes "R".
            std::string rest = std::string(text_.substr(0, at)) + std::string(text_.substr(end));
            std::string_view kept = rest;
            while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
            while (!kept.empty() && kept.front() == ' ') kept.remove_prefix(1);
            found.form = std::string(kept);
        }
        marks_.push_back(std::move(found));
    }

    // A comment written with "--": a "--" comment ends with its line, so a block comment
    // over several lines needs one on each.
    static std::string dashcomment(std::string_view body, std::string_view opener) {
        std::string_view inner = body.substr(opener.size());
        if (opener == "/*" && inner.ends_with("*/")) inner.remove_suffix(2);
        std::size_t feed = inner.find('\n');
        std::string_view first = inner.substr(0, feed);
        auto trim = [](std::string_view text) {
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
                text.remove_suffix(1);
            }
            return text;
        };
        std::string form = "-- " + std::string(trim(first));
        if (feed == std::string_view::npos) return form;
        // Counting starts at the first line feed, so the count is the number of lines after the
        // first.
        std::size_t more = static_cast<std::size_t>(
            std::count(inner.begin() + static_cast<std::ptrdiff_t>(feed), inner.end(), '\n'));
        if (more == 1) return form + ", and \"--\" before its next line";
        return form + ", and \"--\" before each of its next " + std::to_string(more) + " lines";
    }

    // A quoted text ends at a quote of its kind that no letter or digit follows.
    std::size_t quoteend(std::size_t open) const {
        char quote = text_[open];
        for (std::size_t close = text_.find(quote, open + 1); close != std::string_view::npos;
             close = text_.find(quote, close + 1)) {
            if (close + 1 >= text_.size()) return close + 1;
            char after = text_[close + 1];
            if (!std::isalnum(static_cast<unsigned char>(after)) && after != '_') return close + 1;
        }
        return text_.size();
    }

    // Gives the first byte that is not a space, or the text's size when there is none. note()
    // compares it with a comment's start to tell whether the comment opens the query.
    static std::size_t startsline(std::string_view text) {
        std::size_t first = text.find_first_not_of(' ');
        return first == std::string_view::npos ? text.size() : first;
    }

    std::string_view text_;
    notationhome home_;
    std::vector<mark>& marks_;
};

// The reader proper: recursive descent over the tokens, each step giving back its piece in
// relquery's form.
class reader {
  public:
    reader(std::string_view text, notationhome home, std::vector<mark>& marks,
           std::vector<readpiece>& pieces, std::vector<token> tokens)
        : text_(text), home_(home), marks_(marks), pieces_(pieces), tokens_(std::move(tokens)) {}

    // The semicolon between statements is optional, so tokens left after a complete expression
    // begin a new statement. Each round takes at least one token or throws, which keeps the loop
    // from standing still.
    void read() {
        while (at().kind != tok::end) {
            statement();
            if (at().kind == tok::semicolon) take();
        }
    }

  private:
    // The depth counts calls of the reading methods, not brackets. A bracket around a table
    // expression costs two, one for term() and one for expression(), so 99 nested brackets are
    // read and 100 are given up.
    static constexpr int kDeepest = 200;  // this reader recurses; deeper texts are left alone

    // Looking past the last token gives the end token again, so callers may test at(1) anywhere.
    const token& at(std::size_t ahead = 0) const {
        return tokens_[std::min(next_ + ahead, tokens_.size() - 1)];
    }
    token take() { return tokens_[std::min(next_++, tokens_.size() - 1)]; }
    bool issign(std::string_view sign, std::size_t ahead = 0) const {
        return at(ahead).kind == tok::sign && at(ahead).text == sign;
    }
    // Quoted texts have a kind of their own, so a value 'from' is not mistaken for the keyword.
    bool isword(std::string_view word, std::size_t ahead = 0) const {
        return at(ahead).kind == tok::name && sameword(at(ahead).text, word);
    }
    void expect(tok kind) {
        if (at().kind != kind) throw unreadable{};
        take();
    }
    std::size_t endof(const token& last) const { return last.at + last.text.size(); }
    // The end of the token taken last. Blanks and comments after it do not count, so a piece stops
    // at its own last byte.
    std::size_t lastend() const { return next_ == 0 ? 0 : endof(tokens_[next_ - 1]); }

    void marked(std::size_t at, std::size_t length, diagid which, std::vector<std::string> args,
                std::string form) {
        marks_.push_back({at, length, which, std::move(args), std::move(form)});
    }

    // Must be called after the piece's last token is taken, since the range ends at lastend(). The
    // copy in pieces_ is what findforeign() later searches; a bare table name is returned by
    // term() without passing through here.
    readpiece keep(std::size_t begin, std::string text, bool filewords) {
        readpiece piece{begin, lastend(), std::move(text), filewords};
        pieces_.push_back(piece);
        return piece;
    }

    // A name followed by an assigning sign starts an assignment; anything else is an expression by
    // itself. Only a query file's "=" goes unmarked.
    void statement() {
        std::size_t begin = at().at;
        bool assigns =
            at().kind == tok::name && at(1).kind == tok::sign &&
            (at(1).text == ":=" || at(1).text == "<-" || at(1).text == "←" || at(1).text == "=");
        if (!assigns) {
            expression(0);
            return;
        }
        token name = take();
        token sign = take();
        bool native = sign.text == "=" && home_ == notationhome::queryfile;
        // The mark is made before the value is read, so it stands even when the value turns out to
        // be unreadable.
        if (!native) {
            if (home_ == notationhome::oneline) {
                marked(sign.at, sign.text.size(), diagid::foreign_assignment_line, {},
                       "Name = expression;");
            } else {
                marked(sign.at, sign.text.size(), diagid::foreign_assignment, {inquotes(sign.text)},
                       "Name = expression;");
            }
        }
        readpiece value = expression(0);
        // A one-line query has no place for a name, so only the value is kept there: "T := R;"
        // becomes "R", and in a query file "T = R;".
        std::string text = home_ == notationhome::oneline
                               ? value.text
                               : std::string(name.text) + " = " + value.text + ";";
        // Taken before keep(), so that the piece covers the semicolon its rewritten text already
        // carries.
        if (at().kind == tok::semicolon) take();
        keep(begin, std::move(text), value.filewords);
    }

    // Operators between tables have equal rank and group to the left: A ∪ B − C becomes
    // minus(union(A, B), C). Each round wraps what was read so far as the first operand of the
    // next call.
    readpiece expression(int depth) {
        if (depth > kDeepest) throw unreadable{};
        std::size_t begin = at().at;
        readpiece left = term(depth + 1);
        while (true) {
            std::string_view word;
            token sign = at();
            if (sign.kind == tok::sign) word = wordfor(sign.text, kTableSigns);
            // A set word with "(" right after it is not taken as an operator, because relquery's
            // own calls are written that way.
            bool setword = sign.kind == tok::name && at(1).kind != tok::open &&
                           (sameword(sign.text, "union") || sameword(sign.text, "except") ||
                            sameword(sign.text, "minus") || sameword(sign.text, "intersect"));
            if (setword) word = sameword(sign.text, "except") ? "minus" : sign.text;
            // The signs of select, project and rename stand before their operand, so they cannot
            // continue an expression and are left to term().
            if (word.empty() || word == "select" || word == "project" || word == "rename") break;
            // An ASCII "-" is a minus only standing apart: "R - S", not "R-1".
            if (sign.text == "-" && (sign.at == 0 || text_[sign.at - 1] != ' ')) break;
            take();
            std::string head(word);
            // SQL words may come in capitals, while relquery's heads are written in lower case.
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string condition;
            // Neither a bracket nor a name after a join sign means that a condition comes first. R
            // ⨝_{a = b} S becomes join(R, S, EQ(a, b)), and R ⨝ S stays a natjoin.
            if (head == "natjoin" && at().kind != tok::open && at().kind != tok::name) {
                condition = subscript([&] { return condition_(depth + 1).text; });
                if (!condition.empty()) head = "join";
            }
            // The mark waits until here because `head` may have changed from natjoin to join.
            marked(sign.at, sign.text.size(),
                   setword ? diagid::foreign_set_word : diagid::foreign_sign,
                   {inquotes(sign.text), head}, head + "(A, B)");
            readpiece right = term(depth + 1);
            std::string text = head + "(" + left.text + ", " + right.text +
                               (condition.empty() ? "" : ", " + condition) + ")";
            // The start stays that of the leftmost operand, so each longer chain is kept as a
            // piece that contains the shorter one.
            left =
                keep(begin, std::move(text), left.filewords || right.filewords || isfileword(head));
        }
        return left;
    }

    // A subscript after a sign: "_{...}", "_x", "[...]" or the bare text up to the operand.
    template <typename readinside>
    std::string subscript(readinside inside) {
        if (issign("_")) take();
        if (at().kind == tok::brace) {
            take();
            std::string text = inside();
            expect(tok::unbrace);
            return text;
        }
        return inside();
    }

    // Reads one operand: a bracketed expression, a sign with its subscript and operand, SQL, a
    // call or a table name. Signs that stand between tables are unreadable at this place.
    readpiece term(int depth) {
        if (depth > kDeepest) throw unreadable{};
        const token& first = at();
        std::size_t begin = first.at;
        if (first.kind == tok::open) {
            take();
            readpiece inner = expression(depth + 1);
            expect(tok::close);
            // The brackets are dropped from the text, since the call form shows the grouping
            // without them. The range is still that of the content alone.
            return inner;
        }
        if (first.kind == tok::sign) {
            std::string_view word = wordfor(first.text, kTableSigns);
            if (word == "select" || word == "project" || word == "rename") {
                token sign = take();
                std::string form = word == "select"    ? "select(A, condition)"
                                   : word == "project" ? "project(A, column, ...)"
                                                       : "rename(A, S(x, y, ...))";
                marked(sign.at, sign.text.size(), diagid::foreign_sign,
                       {inquotes(sign.text), std::string(word)}, form);
                if (word == "select") return greekselect(begin, depth);
                if (word == "project") return greekproject(begin, depth);
                return greekrename(begin, depth);
            }
            throw unreadable{};
        }
        if (first.kind != tok::name) throw unreadable{};
        // The "(" tells the two selects apart: select(R, ...) is relquery's call, and a select
        // without it begins SQL.
        if (isword("select") && at(1).kind != tok::open) return sql(depth);
        if (at(1).kind == tok::open) return call(depth);
        token name = take();
        return {begin, lastend(), std::string(name.text), false};
    }

    // The condition is written before the operand but goes after it in the call, so it is held
    // until the operand is read: σ_{a = '1'}(R) becomes select(R, EQ(a, '1')). The operand is a
    // single term, so a following ∪ applies to the finished selection.
    readpiece greekselect(std::size_t begin, int depth) {
        std::string condition = subscript([&] { return condition_(depth + 1).text; });
        readpiece operand = term(depth + 1);
        return keep(begin, "select(" + operand.text + ", " + condition + ")", operand.filewords);
    }

    readpiece greekproject(std::size_t begin, int depth) {
        std::string columns = subscript([&] { return namelist(); });
        readpiece operand = term(depth + 1);
        return keep(begin, "project(" + operand.text + ", " + columns + ")", operand.filewords);
    }

    // The header is either a new name with its columns, S(x, y), or a list of renamings. The
    // latter comes out with "->", which makes the result one for query files: ρ_{x/a}(R) becomes
    // rename(R, a -> x).
    readpiece greekrename(std::size_t begin, int depth) {
        bool arrows = false;
        std::string header = subscript([&] {
            if (at().kind == tok::name && at(1).kind == tok::open) {
                std::string text(take().text);
                take();
                text += "(" + namelist() + ")";
                expect(tok::close);
                return text;
            }
            arrows = true;
            return renamearrows(true);
        });
        readpiece operand = term(depth + 1);
        return keep(begin, "rename(" + operand.text + ", " + header + ")",
                    operand.filewords || arrows);
    }

    // "a, b, c": names, or the columns of SQL's SELECT list.
    std::string namelist() {
        std::string text;
        while (true) {
            if (at().kind != tok::name) throw unreadable{};
            text += take().text;
            if (at().kind != tok::comma) return text;
            take();
            text += ", ";
        }
    }

    // "new <- old", "new ← old", "new/old" (the textbook's ways) and "old -> new" (a query
    // file's), as query files write them: "old -> new".
    std::string renamearrows(bool textbook) {
        std::string text;
        while (true) {
            if (at().kind != tok::name || at(1).kind != tok::sign) throw unreadable{};
            token left = take();
            token sign = take();
            if (at().kind != tok::name) throw unreadable{};
            token right = take();
            if (sign.text == "->" || sign.text == "→") {
                // A query file's own "->" passes without a mark. In a one-line query the whole
                // renaming is marked, since no arrow is at home there; in a query file "→" needs
                // only its sign replaced.
                if (home_ == notationhome::oneline || sign.text == "→") {
                    if (home_ == notationhome::oneline) {
                        marked(left.at, endof(right) - left.at, diagid::foreign_file_arrow,
                               {inquotes(text_.substr(left.at, endof(right) - left.at))},
                               "rename(A, S(x, y, ...))");
                    } else {
                        marked(sign.at, sign.text.size(), diagid::foreign_sign,
                               {inquotes(sign.text), "\"->\""}, "rename(A, a -> x)");
                    }
                }
                // The old name is on the left already, so the order stays; the branch below swaps
                // the two names because there the new one comes first.
                text += std::string(left.text) + " -> " + std::string(right.text);
            } else if (sign.text == "<-" || sign.text == "←" || (textbook && sign.text == "/")) {
                marked(left.at, endof(right) - left.at, diagid::foreign_rename_arrow,
                       {inquotes(text_.substr(left.at, endof(right) - left.at))},
                       std::string(right.text) + " -> " + std::string(left.text));
                text += std::string(right.text) + " -> " + std::string(left.text);
            } else {
                throw unreadable{};
            }
            if (at().kind != tok::comma) return text;
            take();
            text += ", ";
        }
    }

    // Relquery's own calls are read as well, so that foreign notation inside their operands is
    // reached and the call around it is there to be rewritten. The head must match in case. The
    // text is put together again from what was read, with one blank after each comma.
    readpiece call(int depth) {
        std::size_t begin = at().at;
        token head = take();
        take();  // "("
        std::string word(head.text);
        bool filewords = isfileword(word);
        if (filewords && home_ == notationhome::oneline) {
            marked(head.at, head.text.size(), diagid::foreign_file_word, {inquotes(word)},
                   word + "(A, B)");
        }
        std::string text = word + "(";
        // The lambdas add to `text` as they read, so their order below is both the order expected
        // and the order written.
        auto table = [&] {
            readpiece operand = expression(depth + 1);
            filewords = filewords || operand.filewords;
            text += operand.text;
        };
        auto comma = [&] {
            expect(tok::comma);
            text += ", ";
        };
        if (word == "select") {
            table();
            comma();
            text += condition_(depth + 1).text;
        } else if (word == "join") {
            table();
            comma();
            table();
            comma();
            text += condition_(depth + 1).text;
        } else if (word == "project") {
            table();
            comma();
            text += namelist();
        } else if (word == "rename") {
            table();
            comma();
            if (at().kind == tok::name && at(1).kind == tok::open) {
                text += std::string(take().text) + "(";
                take();
                text += namelist() + ")";
                expect(tok::close);
            } else {
                // Only a query file writes a renaming as a list of arrows, whatever its operand
                // holds.
                text += renamearrows(false);
                filewords = true;
            }
        } else if (word == "union" || word == "minus" || word == "product" || word == "natjoin" ||
                   word == "intersect" || word == "divide") {
            table();
            comma();
            table();
        } else {
            throw unreadable{};
        }
        expect(tok::close);
        return keep(begin, text + ")", filewords);
    }

    // SELECT columns FROM tables [WHERE condition]: a projection of a selection of a product
    // (or of joins).
    readpiece sql(int depth) {
        std::size_t begin = at().at;
        take();
        // DISTINCT has no counterpart in the rewritten form and is dropped.
        if (isword("distinct")) take();
        std::string columns;
        if (at().kind == tok::star) {
            // With a star `columns` stays empty, and further down no projection is put around the
            // rest.
            take();
        } else {
            columns = namelist();
        }
        if (!isword("from")) throw unreadable{};
        take();
        std::string tables;
        bool filewords = false;
        while (true) {
            if (at().kind != tok::name) throw unreadable{};
            std::string name(take().text);
            if (at().kind == tok::name && !isword("where") && !isword("natural") &&
                !isword("join") && !isword("on")) {
                take();  // an alias: the query names the columns without it
            }
            if (tables.empty()) {
                tables = name;
            } else if (natural_) {
                tables = "natjoin(" + tables + ", " + name + ")";
                filewords = true;
            } else if (isword("on")) {
                take();
                tables = "join(" + tables + ", " + name + ", " + condition_(depth + 1).text + ")";
                filewords = true;
            } else {
                // A comma leads here, and so does a JOIN without ON. Every further table wraps the
                // earlier ones: R, S, T gives product(product(R, S), T).
                tables = "product(" + tables + ", " + name + ")";
            }
            natural_ = false;
            if (at().kind == tok::comma) {
                take();
            } else if (isword("natural") && isword("join", 1)) {
                take();
                take();
                natural_ = true;
            } else if (isword("join")) {
                take();
            } else {
                break;
            }
        }
        std::string text = tables;
        if (isword("where")) {
            take();
            text = "select(" + text + ", " + condition_(depth + 1).text + ")";
        }
        if (!columns.empty()) text = "project(" + text + ", " + columns + ")";
        // The mark covers the whole statement, so it waits for the last token; a statement that
        // breaks off leaves none of its own. Marks made inside begin later in the text, so this
        // one comes first in findforeign().
        marked(begin, lastend() - begin, diagid::foreign_sql, {},
               "project(select(A, condition), column, ...)");
        return keep(begin, std::move(text), filewords);
    }

    // A condition in relquery's form or written infix (a = '1' AND NOT b < c); an infix one is
    // marked as a whole.
    readpiece condition_(int depth) {
        std::size_t begin = at().at;
        bool outer = !incondition_;
        if (outer) {
            incondition_ = true;
            infix_ = false;
            bareNOT_ = {};
        }
        // The condition's mark goes before those its operands made. The place is never ahead of
        // the tokenizer's marks, which findforeign() relies on when it tells the two sorts apart
        // by position.
        std::size_t firstmark = marks_.size();
        readpiece read = disjunction(depth + 1);
        if (!outer) return read;
        incondition_ = false;
        // Infix notation outranks a bare NOT: when both occur, the mark of the whole condition
        // covers the NOT too.
        if (infix_) {
            marks_.insert(
                marks_.begin() + static_cast<std::ptrdiff_t>(firstmark),
                {begin, read.end - begin, diagid::foreign_infix, {}, "AND(EQ(a, '1'), LT(b, c))"});
        } else if (bareNOT_) {
            marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(firstmark),
                          {bareNOT_->at,
                           bareNOT_->text.size(),
                           diagid::foreign_bare_not,
                           {},
                           "NOT(EQ(a, '1'))"});
        }
        return read;
    }

    // OR binds loosest, then AND, then NOT: a = '1' OR b = '2' AND c = '3' becomes OR(EQ(a, '1'),
    // AND(EQ(b, '2'), EQ(c, '3'))). Equal operators group to the left. The word directly before
    // "(" is not taken as infix, since OR(a, b) is a call.
    readpiece disjunction(int depth) {
        if (depth > kDeepest) throw unreadable{};
        std::size_t begin = at().at;
        readpiece left = conjunction(depth + 1);
        while ((isword("or") && at(1).kind != tok::open) || issign("∨")) {
            take();
            infix_ = true;
            readpiece right = conjunction(depth + 1);
            left = {begin, right.end, "OR(" + left.text + ", " + right.text + ")", false};
        }
        return left;
    }

    readpiece conjunction(int depth) {
        std::size_t begin = at().at;
        readpiece left = negation(depth + 1);
        while ((isword("and") && at(1).kind != tok::open) || issign("∧")) {
            take();
            infix_ = true;
            readpiece right = negation(depth + 1);
            left = {begin, right.end, "AND(" + left.text + ", " + right.text + ")", false};
        }
        return left;
    }

    // Reads a NOT, a bracketed condition, a call or one infix comparison. Calls are kept as
    // pieces; the infix forms are not, so a mark on them is rewritten together with what encloses
    // them.
    readpiece negation(int depth) {
        if (depth > kDeepest) throw unreadable{};
        std::size_t begin = at().at;
        if ((isword("not") && at(1).kind != tok::open) || issign("¬")) {
            token word = take();
            // NOT in capitals lacks only its brackets, as in NOT EQ(a, '1'), and gets the narrower
            // mark, placed on the first such word. Any other spelling and ¬ count as infix.
            if (word.text == "NOT") {
                if (!bareNOT_) bareNOT_ = word;
            } else {
                infix_ = true;
            }
            readpiece inner = negation(depth + 1);
            return {begin, inner.end, "NOT(" + inner.text + ")", false};
        }
        if (at().kind == tok::open) {
            take();
            readpiece inner = disjunction(depth + 1);
            expect(tok::close);
            return {begin, lastend(), inner.text, false};
        }
        const token& head = at();
        if (head.kind == tok::name && at(1).kind == tok::open) {
            const queryword* word = nullptr;
            for (const queryword& each : kConditionWords) {
                if (each.text == head.text) word = &each;
            }
            // A name before "(" that is no condition word cannot be a column either, so reading
            // stops.
            if (!word) throw unreadable{};
            take();
            take();
            std::string text(head.text);
            if (iscomparison(word->kind)) {
                text += "(" + operand(false) + ", ";
                expect(tok::comma);
                text += operand(false) + ")";
            } else if (word->kind == nodekind::NOT) {
                // Arguments are read by disjunction(), so infix notation inside a call is found
                // too: NOT(a = '1') becomes NOT(EQ(a, '1')).
                text += "(" + disjunction(depth + 1).text + ")";
            } else {
                text += "(" + disjunction(depth + 1).text + ", ";
                expect(tok::comma);
                text += disjunction(depth + 1).text + ")";
            }
            expect(tok::close);
            return keep(begin, std::move(text), false);
        }
        std::string left = operand(true);
        if (at().kind != tok::sign) throw unreadable{};
        std::string_view word = wordfor(at().text, kComparisons);
        if (word.empty()) throw unreadable{};
        take();
        infix_ = true;
        std::string right = operand(true);
        return {begin, lastend(), std::string(word) + "(" + left + ", " + right + ")", false};
    }

    // A column or a value. Written infix, a bare number is a value; in relquery's own
    // comparisons it names a column, and is left as it is.
    std::string operand(bool infix) {
        token read = take();
        switch (read.kind) {
            case tok::name:
                return std::string(read.text);
            case tok::number:
                return infix ? "'" + std::string(read.text) + "'" : std::string(read.text);
            case tok::value:
                return std::string(read.text);
            case tok::dquoted: {
                std::string_view inner = read.text.substr(1);
                // The closing quote is absent when the text ran to the end of the query.
                if (inner.ends_with('"')) inner.remove_suffix(1);
                std::string value = "'" + std::string(inner) + "'";
                marked(read.at, read.text.size(), diagid::foreign_double_quotes, {}, value);
                return value;
            }
            // The end token lands here too, so a comparison that breaks off is given up.
            default:
                throw unreadable{};
        }
    }

    std::string_view text_;
    notationhome home_;
    std::vector<mark>& marks_;
    std::vector<readpiece>& pieces_;
    std::vector<token> tokens_;
    std::size_t next_ = 0;
    bool natural_ = false;
    bool incondition_ = false;
    // Set by the condition methods and valid for the condition being read; bareNOT_ goes with it.
    bool infix_ = false;
    std::optional<token> bareNOT_;
};

}  // namespace

// Tokens first, then the reader, both adding to the same marks; the earliest mark in the text is
// the one reported. For σ_{a = '1'}(R) that is the σ, and the piece around it gives select(R,
// EQ(a, '1')). No mark at all gives nullopt.
std::optional<foreignpiece> findforeign(std::string_view text, notationhome home) {
    std::vector<mark> marks;
    std::vector<readpiece> pieces;
    std::vector<token> tokens = tokenizer(text, home, marks).read();
    // The tokenizer's marks come first in the vector, so an index below this count means a
    // comment.
    std::size_t lexical = marks.size();
    try {
        reader(text, home, marks, pieces, std::move(tokens)).read();
    } catch (const unreadable&) {
        // What was read so far still names the notation; the pieces read whole still show.
    }
    if (marks.empty()) return std::nullopt;
    // The first in the text; a comment's mark comes from the tokens, before the reader's.
    auto first = std::min_element(marks.begin(), marks.end(), [](const mark& a, const mark& b) {
        // Of two marks that start together the longer is reported, so that SQL or a whole infix
        // condition goes before a detail at its beginning.
        return a.at < b.at || (a.at == b.at && a.length > b.length);
    });
    foreignpiece found;
    found.at = first->at;
    found.length = first->length;
    found.which = first->which;
    found.args = first->args;
    found.rewritten = first->form;
    bool fromtokens = static_cast<std::size_t>(first - marks.begin()) < lexical;
    // A comment is rewritten by the tokens alone: removed, or written with "--".
    found.readback = fromtokens;
    if (fromtokens) return found;
    // A mark inside a piece the reader could not finish still names the notation.
    const readpiece* around = nullptr;
    // The smallest piece that holds the whole mark is chosen, to rewrite no more than needed. Of
    // equally long ones the piece finished first stays. With none, the mark's general form is left
    // in `rewritten` and `readback` stays false.
    for (const readpiece& piece : pieces) {
        if (piece.begin > found.at || piece.end < found.at + found.length) continue;
        if (!around || piece.end - piece.begin < around->end - around->begin) around = &piece;
    }
    if (around) {
        found.rewritten = around->text;
        found.readback = true;
        found.filewords = around->filewords;
        found.pieceat = around->begin;
        found.piecelength = around->end - around->begin;
    }
    return found;
}

// A quick test on the bytes, without tokens, so it may say yes to an arrow inside a quoted value.
// The "=" is looked for only before the first "(", because beyond it the sign may belong to a
// condition.
bool mayassignorarrow(std::string_view query) {
    std::string_view head = query.substr(0, query.find('('));
    bool assigns = head.find('=') != std::string_view::npos ||
                   head.find("<-") != std::string_view::npos ||
                   head.find("\u2190") != std::string_view::npos;
    return assigns || query.find("->") != std::string_view::npos;
}

// Only spaces are skipped before the opener, and a blank text starts no comment. "%" counts here,
// although the tokenizer does not read it as one.
bool startscomment(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    text.remove_prefix(first);
    for (std::string_view opener : {"--", "//", "#", "/*", "%"}) {
        if (text.starts_with(opener)) return true;
    }
    return false;
}

}  // namespace relquery
