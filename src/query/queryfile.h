// The query file: a long query written in statements over several lines, read into
// expressions with places. Statements end with ";", blanks, line breaks and "--" comments may
// stand between any two tokens, "Name = expression;" names a result that later statements
// use, and the last statement is the query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/place.h"

namespace relquery {

enum class tokenkind : std::uint8_t {
    name,       // a table, column, statement or command name: Emp, a, join
    value,      // a quoted value, quotes included: 'CS'
    open,       // (
    close,      // )
    comma,      // ,
    semicolon,  // ;
    equals,     // =
    arrow,      // ->
    end,        // the end of the file
};

// A token of the file: where its text starts, and its place.
struct ratoken {
    tokenkind kind = tokenkind::end;
    std::uint32_t offset = 0;
    place where;  // its length is the token's
};

// One expression of the file. A call is "head(arguments)"; what its head means (a command, a
// condition, a new table name in rename) and what its arguments must be is settled by the
// expander, which knows the position each expression stands in.
struct ranode {
    enum class form : std::uint8_t {
        name,   // a table, a statement's name or a column
        value,  // a quoted value
        call,   // head(arguments)
        arrow,  // old -> new, inside rename
    };
    form shape = form::name;
    ratoken first;          // the name, the value, the call's head, the arrow's old name
    ratoken second;         // the call's ")", the arrow's new name
    std::vector<int> args;  // a call's arguments, as node indexes
};

struct rastatement {
    bool named = false;
    ratoken name;  // with `named`: the name before "="
    int root = -1;
    ratoken end;  // the ";" that ends it, or the end of the file
};

class queryfile {
  public:
    // Files nested deeper than this are refused: reading and expanding recurse once a level.
    // The query they expand to can nest no deeper than the one-line reader allows anyway.
    static constexpr int kMaxDepth = 20000;

    // Reads the whole file; a mistake of its grammar ends the run with an error placed in it.
    explicit queryfile(std::string text);
    queryfile(const queryfile&) = delete;
    queryfile& operator=(const queryfile&) = delete;

    const std::string& text() const { return text_; }
    std::string_view text(const ratoken& token) const {
        return std::string_view(text_).substr(token.offset, token.where.length);
    }
    const ranode& node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }
    std::size_t nodecount() const { return nodes_.size(); }
    // Never empty: a file without a statement is refused.
    const std::vector<rastatement>& statements() const { return statements_; }
    // The place of a whole expression: from its first byte to the end of its first line, or to
    // its own end when that comes first.
    place placeof(int index) const;
    // The text of every line, without its line end, for the snippets of messages.
    const std::vector<std::string_view>& lines() const { return lines_; }

  private:
    class reader;

    std::string text_;
    std::vector<ranode> nodes_;
    std::vector<rastatement> statements_;
    std::vector<std::string_view> lines_;
};

}  // namespace relquery
