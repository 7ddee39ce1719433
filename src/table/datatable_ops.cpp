// The relational operators: each builds a new table and leaves its operands unchanged.
// Values are never re-read from text, so a value holding a quote or a comma arrives as it is.
#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "diag/errors.h"
#include "diag/suggest.h"
#include "table/datatable.h"
#include "table/rowset.h"
#include "table/toolarge.h"

namespace relquery {

namespace {

// Errors raised here point at pieces of the query the operator was given, or at the places
// of its site: its head and its two operands.
void checkrows(std::size_t rows, place at) {
    if (rows > datatable::maxrows()) {
        queryerror(diagid::too_many_rows, at, {std::to_string(datatable::maxrows())}).raise();
    }
}

// A table's column names in column order, for a note; a long list is cut short.
std::string columnnames(const datatable& table) {
    constexpr std::size_t kListed = 20;
    const auto& columns = table.columns();
    std::string text;
    for (std::size_t k = 0; k < columns.size() && k < kListed; ++k) {
        if (k > 0) text += ", ";
        text += shortened(columns[k].colname());
    }
    if (columns.size() > kListed) {
        text += " and " + std::to_string(columns.size() - kListed) + " more";
    }
    return text;
}

std::string columnsof(const datatable& table) {
    std::size_t count = table.columns().size();
    return quoted(table.tablename()) + " has " + std::to_string(count) +
           (count == 1 ? " column: " : " columns: ") + columnnames(table);
}

// Text that reads as a number: digits with an optional sign and decimal point.
bool looksnumeric(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != '.') {
            return false;
        }
    }
    return digit;
}

// A name that is no column of the table: the closest names, and for a comparison operand
// that would make sense as a value, how to write it as one.
[[noreturn]] void nocolumn(const datatable& table, const piece& named, bool operand) {
    std::string_view name = named.text;
    if (name.empty()) {
        queryerror(operand ? diagid::operand_missing : diagid::column_name_missing, named.where)
            .raise();
    }
    std::vector<std::string_view> names;
    for (const column& col : table.columns()) names.push_back(col.colname());
    std::vector<std::string> closest = closestnames(name, names);
    queryerror problem(diagid::no_column, named.where, {quoted(table.tablename()), quoted(name)});
    problem.note(didyoumean(closest));
    for (const std::string& close : closest) {
        // The blanks that a rename header keeps around its names do not show in a header.
        if (close != name && datatable::trim_all(close) == name) {
            problem.note(quoted(close) + " has blanks that " + quoted(name) +
                         " has not: a rename header keeps the blanks around its names");
            break;
        }
    }
    if (operand && (closest.empty() || looksnumeric(name))) {
        problem.note("to compare with the value " + shortened(name) + ", quote it: '" +
                     shortened(name) + "'");
    }
    if (closest.empty()) problem.note(columnsof(table));
    problem.raise();
}

// The store positions behind a column's rows: its map, or 0..count-1 without one.
void appendpositions(const column& col, rowmap& out) {
    if (col.rows()) {
        out.insert(out.end(), col.rows()->begin(), col.rows()->end());
    } else {
        std::size_t from = out.size();
        out.resize(from + col.count());
        std::iota(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), 0u);
    }
}

}  // namespace

// The operands' names joined; the sizes are small enough that their sum cannot overflow.
void datatable::setname(const datatable& first, std::string_view separator, const datatable& second,
                        const opsite& site) {
    if (first.name_.size() + separator.size() + second.name_.size() > kMaxName) {
        queryerror(diagid::result_name_too_long, site.head, {std::to_string(kMaxName)})
            .note(
                "OR and NOT name their result after both of their tables, so each level "
                "nested under them doubles the name",
                site.first)
            .raise();
    }
    name_ = joinedname(first.name_, separator, second.name_);
}

// Union: the first operand's columns with its rows, then the second operand's rows by
// position in column order. Where both operands read the same stores (R with a selection of
// R, say) only the row maps are joined; otherwise the rows are copied into new stores, where
// later unions of a chain can add theirs (datatable_chain.cpp).
// Difference: the first operand's rows that equal no row of the second. Rows can only be
// equal where the columns at each position agree on being "char" columns.
datatable::datatable(const datatable& first, const datatable& second, int kind, const opsite& site)
    : datatable(first) {
    // The copy may have been taken before `first` put its rows in order.
    columns_ = first.columns();
    pending_ = false;
    chain_.reset();
    hashes_.reset();
    setname(first, kind == kUnion ? " U " : " - ", second, site);
    const std::vector<column>& a = first.columns();
    const std::vector<column>& b = second.columns();
    if (a.size() != b.size()) {
        std::size_t columns = a.size();
        queryerror(diagid::column_count, site.head,
                   {quoted(first.name_.text()),
                    std::to_string(columns) + (columns == 1 ? " column" : " columns"),
                    quoted(second.name_.text()), std::to_string(b.size()),
                    !site.written.empty() ? site.written
                    : kind == kUnion      ? "union"
                                          : "minus"})
            .note(columnsof(first), site.first)
            .note(columnsof(second), site.second)
            .raise();
    }
    if (kind == kUnion) {
        unite(first, second, site.head);
    } else {
        subtract(first, second);
    }
}

// Repeated rows never change what a query prints, since its result is thinned and every
// operator keeps the first copy's place. Thinning each union at once keeps long chains of
// unions over the same rows linear.
// Both operands' rows are known before the union is built: memory that runs out names them.
void datatable::unite(const datatable& first, const datatable& second, place at) {
    checkrows(first.max() + second.max(), at);
    sizedbuild(std::uint64_t{first.max()} + second.max(), columnum_, [&] {
        const std::vector<column>& a = first.columns();
        const std::vector<column>& b = second.columns();
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k].store() != b[k].store()) {
                startchain(first, second);
                settle();
                return;
            }
        }
        mapcache<std::pair<const rowmap*, const rowmap*>> joined;
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            auto rows = joined.get({a[k].rows().get(), b[k].rows().get()}, [&] {
                auto both = std::make_shared<rowmap>();
                both->reserve(a[k].count() + b[k].count());
                appendpositions(a[k], *both);
                appendpositions(b[k], *both);
                return both;
            });
            columns_[k] = column(a[k], std::move(rows));
        }
        distinct_ = false;
        makeuniqe();
    });
}

// The second operand's rows and the first's are grouped alike by hash; each group of the
// second becomes a small table that the same group of the first is looked up in.
void datatable::subtract(const datatable& first, const datatable& second) {
    const std::vector<column>& a = first.columns();
    const std::vector<column>& b = second.columns();
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].ischar() != b[k].ischar()) return;
    }
    const rowhashes& mine = first.hashes();
    const rowhashes& theirs = second.hashes();
    hashes_ = first.hashes_;
    int bits = hashgroups::bitsfor(std::max(mine.size(), theirs.size()), tuning_);
    hashgroups remove(theirs, bits), probe(mine, bits);
    std::vector<std::uint8_t> removed(mine.size());
    eachgroup(remove.count(), mine.size() + theirs.size(), tuning_, [&](std::size_t g) {
        if (probe.size(g) == 0) return;
        slottable set(remove.size(g));
        for (const std::uint32_t* r = remove.begin(g); r != remove.end(g); ++r) {
            std::uint64_t* slot =
                set.find(theirs[*r], [&](std::size_t other) { return second.samerow(*r, other); });
            if (*slot == 0) set.fill(slot, theirs[*r], *r);
        }
        for (const std::uint32_t* r = probe.begin(g); r != probe.end(g); ++r) {
            std::uint64_t* slot = set.find(mine[*r], [&](std::size_t other) {
                for (std::size_t k = 0; k < a.size(); ++k) {
                    if (a[k].get(*r) != b[k].get(other)) return false;
                }
                return true;
            });
            if (*slot != 0) removed[*r] = 1;
        }
    });
    rowmap keep;
    keep.reserve(mine.size());
    for (std::size_t r = 0; r < mine.size(); ++r) {
        if (!removed[r]) keep.push_back(static_cast<std::uint32_t>(r));
    }
    if (keep.size() != mine.size()) keeprows(std::move(keep));
}

// Every pair of rows, the first operand's row changing fastest. Both sides keep their stores;
// the first operand's columns repeat its rows once per row of the second, the second's
// repeat each of its rows once per row of the first. A product row repeats exactly where a
// row of an operand does, and the first copies come in the same order either way, so the
// product of the thinned operands is the thinned product: no product row is ever hashed.
datatable::datatable(const datatable& first, const datatable& second, const opsite& site)
    : tuning_(first.tuning_) {
    setname(first, "", second, site);
    columnum_ = first.columnum_ + second.columnum_;
    for (const column& col : second.columns()) {
        if (first.find(col.colname())) {
            queryerror(
                diagid::product_shared_column, site.head,
                {quoted(first.name_.text()), quoted(second.name_.text()), quoted(col.colname())})
                .note(columnsof(first), site.first)
                .note(columnsof(second), site.second)
                .raise();
        }
    }
    if (first.max() != 0 && second.max() > maxrows() / first.max())
        checkrows(maxrows() + 1, site.head);
    datatable thinfirst(first), thinsecond(second);
    thinfirst.makeuniqe();
    thinsecond.makeuniqe();
    std::size_t outer = thinsecond.max(), inner = thinfirst.max();

    auto repeat = [&](const datatable& side, bool tiled) {
        mapcache<const rowmap*> built;
        for (const column& col : side.columns()) {
            const rowmap* old = col.rows().get();
            auto rows = built.get(old, [&] {
                auto repeated = std::make_shared<rowmap>();
                repeated->reserve(outer * inner);
                for (std::size_t r = 0; r < outer; ++r) {
                    for (std::size_t s = 0; s < inner; ++s) {
                        std::size_t at = tiled ? s : r;
                        repeated->push_back(old ? (*old)[at] : static_cast<std::uint32_t>(at));
                    }
                }
                return repeated;
            });
            columns_.emplace_back(col, std::move(rows));
            decls_.emplace_back(static_cast<int>(decls_.size()) + 1, col.colname());
        }
    };
    // Every row is known before the first is built: say how many there would have been.
    sizedbuild(std::uint64_t{outer} * inner, columnum_, [&] {
        repeat(thinfirst, true);
        repeat(thinsecond, false);
    });
    sortcolumns();
    distinct_ = true;
}

// A name listed twice gives its column once, at its first place in the declaration list.
datatable::datatable(const datatable& source, const std::vector<piece>& columnlist, projection)
    : tuning_(source.tuning_) {
    name_ = source.name_;
    std::unordered_set<std::string_view> taken;
    for (const piece& name : columnlist) {
        const column* col = source.find(name.text);
        if (!col) nocolumn(source, name, false);
        if (taken.insert(name.text).second) {
            columns_.push_back(*col);
            decls_.emplace_back(static_cast<int>(decls_.size()) + 1, name.text);
        }
    }
    columnum_ = static_cast<int>(columns_.size());
    sortcolumns();
}

// New names go to the source's columns in its declaration order. Blanks inside the
// parentheses stay part of the names; names beyond the column count are ignored.
datatable::datatable(const datatable& source, const renameheader& header, renaming)
    : tuning_(source.tuning_) {
    std::string_view text = header.text.text;
    name_ = joinedname(header.name);
    std::size_t count = std::min(header.columns.size(), source.decls_.size());
    if (count < source.decls_.size()) {
        std::string declared;
        for (const auto& [ordinal, name] : source.decls_) {
            declared += (declared.empty() ? "" : ", ") + shortened(name);
        }
        // The whole header, with the names given and the old names of the columns left.
        std::string whole = std::string(trim_all(header.name)) + "(";
        for (std::size_t i = 0; i < source.decls_.size(); ++i) {
            whole += (i > 0 ? ", " : "") + (i < count && !trim_all(header.columns[i].text).empty()
                                                ? std::string(trim_all(header.columns[i].text))
                                                : shortened(source.decls_[i].second));
        }
        whole += ")";
        queryerror(diagid::rename_count, header.text.where,
                   {quoted(text), std::to_string(count) + (count == 1 ? " new name" : " new names"),
                    std::to_string(source.decls_.size()), quoted(source.name_.text())})
            .note("new names go to the columns in the order they were declared: " + declared)
            .note("the header names the table and every column: write " + visible(whole))
            .raise();
    }
    columnum_ = source.columnum_;
    distinct_ = source.distinct();
    std::unordered_set<std::string_view> taken;
    for (std::size_t i = 0; i < count; ++i) {
        const piece& named = header.columns[i];
        std::string name(named.text);
        if (!taken.insert(named.text).second) {
            std::size_t first = 0;
            while (header.columns[first].text != named.text) ++first;
            queryerror(diagid::rename_same_name, named.where, {quoted(text), quoted(name)})
                .note("first given here", header.columns[first].where)
                .raise();
        }
        columns_.emplace_back(*source.find(source.decls_[i].second), name);
        decls_.emplace_back(static_cast<int>(i) + 1, std::move(name));
    }
    sortcolumns();
}

// A constant operand compares its value, any other operand its column's values. Values
// compare as byte strings, so "10" sorts before "9".
template <typename Test>
std::unique_ptr<datatable> datatable::compare(const comparand& first, const comparand& second,
                                              Test keep) const {
    if (first.constant && second.constant) {
        queryerror(diagid::two_values_compared, first.text.where)
            .note("this operand is read as a value too, since it holds a quote", second.text.where)
            .raise(channel::out, kParsingError);
    }
    auto operand = [this](const comparand& side) -> const column* {
        if (side.constant) return nullptr;
        const column* col = find(side.text.text);
        if (!col) nocolumn(*this, side.text, true);
        return col;
    };
    const column* a = operand(first);
    const column* b = operand(second);
    std::string_view aconst = first.value, bconst = second.value;
    rowmap kept;
    std::size_t rows = max();
    for (std::size_t r = 0; r < rows; ++r) {
        std::string_view x = a ? a->get(r) : aconst;
        std::string_view y = b ? b->get(r) : bconst;
        if (keep(x.compare(y))) kept.push_back(static_cast<std::uint32_t>(r));
    }
    return std::unique_ptr<datatable>(new datatable(*this, std::move(kept)));
}

std::unique_ptr<datatable> datatable::EQ(const comparand& a, const comparand& b) const {
    return compare(a, b, [](int order) { return order == 0; });
}
std::unique_ptr<datatable> datatable::NEQ(const comparand& a, const comparand& b) const {
    return compare(a, b, [](int order) { return order != 0; });
}
std::unique_ptr<datatable> datatable::LT(const comparand& a, const comparand& b) const {
    return compare(a, b, [](int order) { return order < 0; });
}
std::unique_ptr<datatable> datatable::LTE(const comparand& a, const comparand& b) const {
    return compare(a, b, [](int order) { return order <= 0; });
}
std::unique_ptr<datatable> datatable::GT(const comparand& a, const comparand& b) const {
    return compare(a, b, [](int order) { return order > 0; });
}
std::unique_ptr<datatable> datatable::GTE(const comparand& a, const comparand& b) const {
    return compare(a, b, [](int order) { return order >= 0; });
}

}  // namespace relquery
