// The parentheses, commas and quotes of a query line.
#include "query/structure.h"

#include <algorithm>

#include "query/cutting.h"

namespace relquery {

namespace {

// For each position, the first "'" at or after it that can close a quoted value: one with
// nothing but blanks between it and the next "," or ")", or the end. -1 where there is none.
std::vector<std::int32_t> closingquotes(std::string_view text) {
    std::vector<std::int32_t> next(text.size() + 1, -1);
    std::int32_t found = -1;
    bool endsoperand = true;  // whether the text after this position ends an operand
    for (std::size_t i = text.size(); i-- > 0;) {
        char c = text[i];
        if (c == '\'' && endsoperand) found = static_cast<std::int32_t>(i);
        next[i] = found;
        if (c != ' ') endsoperand = c == ',' || c == ')';
    }
    return next;
}

}  // namespace

structure::structure(std::string_view text) {
    std::vector<std::int32_t> closing = closingquotes(text);
    auto size = static_cast<std::uint32_t>(text.size());
    std::vector<std::size_t> open;  // the groups still open, innermost last
    bool operandstarts = true;      // only blanks since the start, a "(" or a ","
    std::optional<quotedvalue> quoted;
    std::size_t strays = 0, firststray = 0, lastouter = 0;
    bool parenthesisquoted = false;
    for (std::uint32_t i = 0; i < size; ++i) {
        char c = text[i];
        if (quoted && i == quoted->close) {
            quotes_.push_back(*quoted);
            quoted.reset();
            operandstarts = false;
            continue;
        }
        if (!quoted && c == '\'' && operandstarts) {
            std::int32_t close = closing[i + 1];
            if (close >= 0) {
                quoted = quotedvalue{i, static_cast<std::uint32_t>(close)};
            } else if (!unclosedquote_) {
                unclosedquote_ = i;
            }
            operandstarts = false;
            continue;
        }
        // Parentheses count wherever they stand, as evaluation counts them.
        if (c == '(') {
            parenthesisquoted = parenthesisquoted || quoted;
            if (open.empty()) lastouter = i;
            open.push_back(groups_.size());
            groups_.push_back({i, size});
            operandstarts = true;
        } else if (c == ')') {
            parenthesisquoted = parenthesisquoted || quoted;
            if (!open.empty()) {
                groups_[open.back()].close = i;
                open.pop_back();
            } else if (strays++ == 0) {
                firststray = i;
            }
            operandstarts = false;
        } else if (c == ',' && !quoted) {
            if (!open.empty()) {
                group& inner = groups_[open.back()];
                if (inner.commas < 2) inner.comma[inner.commas] = i;
                ++inner.commas;
            }
            operandstarts = true;
        } else if (c != ' ') {
            operandstarts = false;
        }
    }
    if (!open.empty()) {
        unbalanced_ = imbalance{lastouter, true, open.size(), parenthesisquoted};
    } else if (strays > 0) {
        unbalanced_ = imbalance{firststray, false, strays, parenthesisquoted};
    }
}

const group* structure::groupat(std::size_t open) const {
    auto found = std::lower_bound(groups_.begin(), groups_.end(), open,
                                  [](const group& g, std::size_t at) { return g.open < at; });
    return found == groups_.end() || found->open != open ? nullptr : &*found;
}

std::optional<imbalance> findimbalance(std::string_view text) {
    return structure(text).unbalanced();
}

std::optional<std::size_t> blankbetweenwords(std::string_view args) {
    std::string_view text = trim(args);
    std::size_t depth = 0;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && depth > 0) --depth;
        if (depth == 0 && text[i] == ' ' && text[i - 1] != ' ' && text[i - 1] != ',' &&
            text[i + 1] != ' ' && text[i + 1] != ',' && text[i + 1] != '(') {
            return static_cast<std::size_t>(text.data() - args.data()) + i;
        }
    }
    return std::nullopt;
}

}  // namespace relquery
