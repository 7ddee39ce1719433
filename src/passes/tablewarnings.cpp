// Warnings about header lines and value lines, looked for only when warnings are wanted:
// loading itself never pays for them.
#include "passes/tablewarnings.h"

#include <algorithm>
#include <utility>

#include "diag/diagnostics.h"
#include "diag/errors.h"

namespace relquery {

namespace {

// iscontrol for the chars of a name, as the algorithms below hand them over.
bool invisible(char c) {
    return iscontrol(static_cast<unsigned char>(c));
}

// A value for a message as it stands: shortened, invisible bytes escaped.
std::string visibly(std::string_view text) {
    return visible(shortened(text));
}

// What makes a name hard to see: a control character in it, or a blank at its end (only a
// table name can have one, standing before the "("; no name can begin with one). Empty for
// a plain name.
std::string hiddenpart(std::string_view name) {
    auto control = std::find_if(name.begin(), name.end(), invisible);
    if (control != name.end()) {
        return *control == '\t' ? "holds a tab"
                                : "holds the control character " + visible({&*control, 1});
    }
    if (!name.empty() && name.back() == ' ') return "ends with a blank";
    return {};
}

// `name` is a view into `header`.
void warnname(std::string_view header, long line, std::string_view name, bool table,
              std::vector<diagnostic>& found) {
    std::string problem = hiddenpart(name);
    if (problem.empty()) return;
    auto at = static_cast<long>(name.data() - header.data()) + 1;
    diagnostic warning = aboutplace(diagid::hidden_name, {line, at, name.size()},
                                    {table ? "table" : "column", quoted(name), problem});
    bool control = std::any_of(name.begin(), name.end(), invisible);
    warning.notes.push_back(aboutplace(
        severity::note,
        control ? "only blanks separate and surround the names of a header line; a tab or "
                  "another control character is part of the name"
                : "the blanks before \"(\" are part of the table name; only those around the "
                  "header line are dropped",
        {}));
    found.push_back(std::move(warning));
}

// A value as an int column expects it: a whole number, or nothing at all.
bool wholenumber(std::string_view value) {
    if (value.empty()) return true;
    if (value.front() == '-' || value.front() == '+') value.remove_prefix(1);
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value that begins with a quote and does not end with another one.
bool opensquote(std::string_view value) {
    return !value.empty() && value.front() == '\'' && (value.size() == 1 || value.back() != '\'');
}

// The quote that closes a quote opened before the comma at `comma`: the next quote of the
// line, when it ends its value (only blanks stand between it and the next comma or the end
// of the line). npos when there is none.
std::size_t closingquote(std::string_view line, std::size_t comma) {
    std::size_t quote = line.find('\'', comma + 1);
    if (quote == std::string_view::npos) return quote;
    std::size_t after = line.find_first_not_of(' ', quote + 1);
    return after == std::string_view::npos || line[after] == ',' ? quote : std::string_view::npos;
}

}  // namespace

void warnheadernames(std::string_view header, long line, std::vector<diagnostic>& found) {
    std::string_view text = datatable::trim_all(header);
    warnname(header, line, text.substr(0, text.find('(')), true, found);
    for (std::string_view definition : datatable::columndefinitions(header)) {
        std::string_view name = datatable::columnname(definition);
        if (name.data()) warnname(header, line, name, false, found);
    }
}

valuewarnings::valuewarnings(const datatable& table, std::vector<diagnostic>& found,
                             std::vector<keptline>& lines)
    : table_(table), found_(found), lines_(lines) {
    for (const column& col : table.columns()) numeric_.push_back(col.isint() && !col.ischar());
}

// The values are cut as the table cut them: at the first commas, one value per column in
// column order, the last column taking the rest of the line.
void valuewarnings::look(std::string_view line, long number) {
    bool had[kinds] = {};
    // Each kind is counted once per line, and only its first line gets a diagnostic.
    auto firstline = [&](kind which) {
        if (had[which]) return false;
        had[which] = true;
        tally& count = tallies_[which];
        if (count.seen) ++count.more;
        return !std::exchange(count.seen, true);
    };
    std::size_t last = numeric_.size() - 1;
    std::size_t start = 0;
    std::size_t quotedto = 0;  // a split quoted value's pieces end here
    for (std::size_t k = 0; k <= last; ++k) {
        std::size_t end = k < last ? line.find(',', start) : line.size();
        std::string_view value = datatable::trim_all(line.substr(start, end - start));
        if (numeric_[k] && !wholenumber(value) && firstline(intvalue)) {
            intwarning(line, number, k, value);
        }
        if (start >= quotedto && opensquote(value)) {
            std::size_t close = k < last ? closingquote(line, end) : std::string_view::npos;
            std::size_t open = static_cast<std::size_t>(value.data() - line.data());
            if (close != std::string_view::npos) {
                if (firstline(splitvalue)) splitwarning(line, number, open, close);
                quotedto = close + 1;
            } else if (firstline(unclosedquote)) {
                unclosedwarning(line, number, k, value);
            }
        }
        start = end + 1;
    }
}

void valuewarnings::finish() {
    for (const tally& count : tallies_) {
        if (count.more == 0) continue;
        found_[count.warning].notes.push_back(aboutplace(
            severity::note,
            "the same holds for " + std::to_string(count.more) + " more value " +
                (count.more == 1 ? "line" : "lines") + " of " + quoted(table_.tablename()),
            {}));
    }
}

void valuewarnings::warn(kind which, std::string_view line, long number, diagnostic warning) {
    tallies_[which].warning = found_.size();
    found_.push_back(std::move(warning));
    if (lines_.empty() || lines_.back().number != number)
        lines_.push_back({number, std::string(line)});
}

// A value of an int column that is quoted or not a number: most often a line written in the
// order of the declarations, not in column order.
void valuewarnings::intwarning(std::string_view line, long number, std::size_t k,
                               std::string_view value) {
    const column& col = table_.columns()[k];
    auto at = static_cast<long>(value.data() - line.data()) + 1;
    diagnostic warning =
        value.front() == '\''
            ? aboutplace(diagid::quoted_number, {number, at, value.size()},
                         {visibly(value), quoted(col.colname()), shortened(col.coltype())})
            : aboutplace(diagid::not_a_number, {number, at, value.size()},
                         {quoted(value), quoted(col.colname()), shortened(col.coltype())});
    warning.notes.push_back(
        aboutplace(severity::note, datatable::columnordernote(table_.columns()), {}));
    if (k + 1 == numeric_.size() && value.find(',') != std::string_view::npos) {
        warning.notes.push_back(aboutplace(
            severity::note,
            "the last column in column order takes the rest of the line, commas included", {}));
    }
    warn(intvalue, line, number, std::move(warning));
}

// A quoted value that holds a comma: each comma of a value line ends a value.
void valuewarnings::splitwarning(std::string_view line, long number, std::size_t open,
                                 std::size_t close) {
    std::string_view value = line.substr(open, close + 1 - open);
    diagnostic warning =
        aboutplace(diagid::comma_splits_value, {number, static_cast<long>(open) + 1, value.size()},
                   {visibly(value)});
    const column& last = table_.columns().back();
    warning.notes.push_back(aboutplace(
        severity::note,
        "values are not escaped; only the last column in column order, " + quoted(last.colname()) +
            ", can hold a comma, as it takes the rest of the line",
        {}));
    warn(splitvalue, line, number, std::move(warning));
}

// A value that opens a quote and does not close it: its first and last quotes are dropped
// all the same, which may not be what was meant.
void valuewarnings::unclosedwarning(std::string_view line, long number, std::size_t k,
                                    std::string_view value) {
    const column& col = table_.columns()[k];
    auto at = static_cast<long>(value.data() - line.data()) + 1;
    diagnostic warning =
        aboutplace(diagid::value_quote_unclosed, {number, at, value.size()}, {visibly(value)});
    warning.notes.push_back(
        aboutplace(severity::note,
                   "a value loses its first and its last quote; this one is read as " +
                       quoted(col.get(col.count() - 1)),
                   {}));
    warn(unclosedquote, line, number, std::move(warning));
}

}  // namespace relquery
