// The cutting rules of the query language.
#include "query/cutting.h"

#include <algorithm>

#include "table/datatable.h"

namespace relquery {

// A text of blanks only gives an empty view that still points into the text.
std::string_view trim(std::string_view text) {
    return datatable::trim_all(text);
}

std::pair<std::string_view, std::string_view> cut(std::string_view text) {
    std::size_t open = text.find('(');
    std::size_t last = text.empty() ? 0 : text.size() - 1;
    if (open == std::string_view::npos) return {text, text.substr(0, last)};
    if (open >= last) return {text.substr(0, open), text.substr(open + 1, 0)};
    return {text.substr(0, open), text.substr(open + 1, last - open - 1)};
}

bool isbalanced(std::string_view text) {
    std::size_t open = 0;
    for (char c : text) {
        if (c == '(')
            ++open;
        else if (c == ')' && open > 0)
            --open;
    }
    return open == 0;
}

// A piece [a, b) of the text is balanced when no tail of it holds more "(" than ")", that is
// when no position t in [a, b) has depth(t) < depth(b): `lower_` answers that for the right
// piece at once. The left piece is balanced exactly at the commas that the walk meets outside
// any group it opened, and `match_` lets the walk jump over each group.
splitindex::splitindex(std::string_view text) : text_(text) {
    std::size_t n = text.size();
    depth_.resize(n + 1);
    match_.assign(n, -1);
    prevcomma_.resize(n + 1);
    std::vector<std::int32_t> open;
    std::int32_t comma = -1, depth = 0, lowest = 0, highest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        prevcomma_[i] = comma;
        if (c == ',') {
            comma = static_cast<std::int32_t>(i);
        } else if (c == '(') {
            highest = std::max(highest, ++depth);
            open.push_back(static_cast<std::int32_t>(i));
        } else if (c == ')') {
            lowest = std::min(lowest, --depth);
            if (!open.empty()) {
                match_[static_cast<std::size_t>(open.back())] = static_cast<std::int32_t>(i);
                open.pop_back();
            }
        }
        depth_[i + 1] = depth;
    }
    prevcomma_[n] = comma;
    // The depth moves by one at a time, so the last earlier position of smaller depth has
    // exactly one less: the last position seen at that depth.
    lower_.resize(n + 1);
    std::vector<std::int32_t> lastat(static_cast<std::size_t>(highest - lowest) + 2, -1);
    for (std::size_t i = 0; i <= n; ++i) {
        auto at = static_cast<std::size_t>(depth_[i] - lowest + 1);
        lower_[i] = lastat[at - 1];
        lastat[at] = static_cast<std::int32_t>(i);
    }
}

// Every piece handed around is a view into the query text, empty ones included, so its
// position in the text is known.
std::pair<std::string_view, std::string_view> splitindex::split(std::string_view args,
                                                                bool* fellback) const {
    if (fellback) *fellback = false;
    auto begin = static_cast<std::size_t>(args.data() - text_.data());
    std::size_t end = begin + args.size();
    auto piece = [&](std::size_t from, std::size_t to) { return text_.substr(from, to - from); };
    std::size_t i = begin;
    while (i < end) {
        char c = text_[i];
        if (c == '(') {
            std::int32_t close = match_[i];
            if (close < 0 || static_cast<std::size_t>(close) >= end) break;
            i = static_cast<std::size_t>(close) + 1;
            continue;
        }
        if (c == ',' && lower_[end] < static_cast<std::int32_t>(i) + 1) {
            return {trim(piece(begin, i)), trim(piece(i + 1, end))};
        }
        ++i;
    }
    std::int32_t last = prevcomma_[end];
    if (fellback) *fellback = last >= static_cast<std::int32_t>(begin);
    if (last < static_cast<std::int32_t>(begin)) return {piece(begin, begin), piece(end, end)};
    auto at = static_cast<std::size_t>(last);
    return {piece(begin, at), piece(at + 1, end)};
}

}  // namespace relquery
