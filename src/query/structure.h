// Where the parentheses, commas and quotes of a query line stand, as the reader reads them.
// Every pass that needs to know how a query is built asks this, not the text: one rule for
// what a group, an operand and a quoted value are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace relquery {

// A "(" and what stands in it up to its ")".
struct group {
    std::uint32_t open = 0;
    std::uint32_t close = 0;  // the text's size when the group is never closed
    // The commas that separate its operands: those outside inner groups and quoted values.
    std::uint32_t commas = 0;
    std::uint32_t comma[2] = {0, 0};  // where the first two stand
};

// A quoted value: a "'" that opens an operand (nothing but blanks between it and the "(" or
// "," before it) up to the next "'" that ends one (nothing but blanks between it and the ","
// or ")" after it, or the end). A quote inside a word ("R's") quotes nothing, and a value
// may hold quotes, commas and parentheses ('O'Brien', 'x, y').
struct quotedvalue {
    std::uint32_t open = 0;
    std::uint32_t close = 0;
};

// Where the parentheses fail to balance: the first "(" that is never closed, or else the
// first ")" that closes nothing.
struct imbalance {
    std::size_t at = 0;
    bool unclosed = false;  // a "(" never closed, else a ")" closing nothing
    std::size_t count = 0;  // how many of that kind there are
    bool inquotes = false;  // some parenthesis stands in a quoted value
};

class structure {
  public:
    // One pass over the text, and one more backwards to find where quotes may close.
    explicit structure(std::string_view text);

    // In the order their "(" stand.
    const std::vector<group>& groups() const { return groups_; }
    // The group whose "(" stands at that offset, or null.
    const group* groupat(std::size_t open) const;
    const std::vector<quotedvalue>& quotes() const { return quotes_; }
    // A "'" that opens an operand but that nothing closes, if there is one: the first.
    std::optional<std::size_t> unclosedquote() const { return unclosedquote_; }
    // Parentheses are counted as evaluation counts them, quoted or not: a depth that never
    // drops below zero.
    const std::optional<imbalance>& unbalanced() const { return unbalanced_; }

  private:
    std::vector<group> groups_;
    std::vector<quotedvalue> quotes_;
    std::optional<std::size_t> unclosedquote_;
    std::optional<imbalance> unbalanced_;
};

// Where the parentheses of a text fail to balance, if they do.
std::optional<imbalance> findimbalance(std::string_view text);

// In the argument text of a group, the first blank standing between two words of one operand
// (outside inner groups): most likely a comma left out. Its offset in `args`.
std::optional<std::size_t> blankbetweenwords(std::string_view args);

}  // namespace relquery
