// The table model: reading header and value lines, row texts, printing and thinning.
#include "table/datatable.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_set>

#include "diag/errors.h"
#include "table/rowset.h"
#include "table/toolarge.h"

namespace relquery {

namespace {

// The byte offset of a piece of `line` in it, or `otherwise` when the piece is not in it.
std::size_t offsetin(std::string_view line, std::string_view piece, std::size_t otherwise) {
    if (!piece.data() || piece.data() < line.data() || piece.data() > line.data() + line.size()) {
        return otherwise;
    }
    return static_cast<std::size_t>(piece.data() - line.data());
}

diagnostic noteat(long line, std::size_t at, std::size_t length, std::string message) {
    diagnostic note;
    note.level = severity::note;
    note.where = {line, static_cast<long>(at) + 1, length};
    note.message = std::move(message);
    return note;
}

// A value of a value line: the first and the last single quote become blanks, then blanks
// go from both ends. Usually that leaves a piece of the line itself; only a quote that ends
// up inside the value (it's) needs a copy, made in `scratch`.
std::string_view cleanvalue(std::string_view piece, std::string& scratch) {
    // Most values hold no quote at all (30) or are quoted exactly ('red pen'); then the
    // quotes at both ends are the first and the last one of the piece.
    std::string_view value = datatable::trim_all(piece);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        // Built in place rather than with substr(), whose range check kept it from being
        // inlined in this loop over every value of the input.
        return datatable::trim_all(std::string_view(value.data() + 1, value.size() - 2));
    }
    if (!std::memchr(value.data(), '\'', value.size())) return value;
    std::size_t first = piece.find('\'');
    std::size_t last = piece.rfind('\'');
    auto blank = [&](std::size_t i) { return i == first || i == last || piece[i] == ' '; };
    std::size_t begin = 0, end = piece.size();
    while (begin < end && blank(begin)) ++begin;
    while (end > begin && blank(end - 1)) --end;
    auto inside = [&](std::size_t i) { return i > begin && i < end; };
    if (!inside(first) && !inside(last)) return piece.substr(begin, end - begin);
    scratch.assign(piece.substr(begin, end - begin));
    if (inside(first)) scratch[first - begin] = ' ';
    if (inside(last)) scratch[last - begin] = ' ';
    return scratch;
}

// A comma in the table name, or after the ")" that closes the column list, would make a
// column out of text that is not a definition. Gives the first such comma, or npos.
std::size_t outsidecomma(std::string_view header, std::size_t open) {
    std::size_t inname = header.substr(0, open).find(',');
    if (inname != std::string_view::npos) return inname;
    std::size_t depth = 0;
    for (std::size_t i = open; i < header.size(); ++i) {
        if (header[i] == '(') ++depth;
        if (header[i] == ')' && --depth == 0) return header.find(',', i);
    }
    return std::string_view::npos;
}

// The name is wrong at its second declaration; a note shows the first.
[[noreturn]] void declaredtwice(std::string_view header, long line,
                                const std::vector<std::string_view>& definitions,
                                std::string_view name) {
    auto placeof = [&](std::string_view definition) {
        std::string_view named = datatable::columnname(definition);
        return named.data() ? offsetin(header, named, 0) : offsetin(header, definition, 0);
    };
    std::size_t first = 0, second = 0;
    bool seen = false;
    for (std::string_view definition : definitions) {
        if (datatable::columnname(definition) != name) continue;
        if (seen) {
            second = placeof(definition);
            break;
        }
        first = placeof(definition);
        seen = true;
    }
    std::size_t length = std::max<std::size_t>(name.size(), 1);
    failatline({}, line, header, second, length, diagid::column_declared_twice, {quoted(name)},
               {noteat(line, first, length, "first declared here")});
}

}  // namespace

// A text of blanks only gives an empty view that still points into the text.
std::string_view datatable::trim_all(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::string_view datatable::columnname(std::string_view definition) {
    std::size_t begin = definition.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    std::string_view rest = definition.substr(begin);
    return rest.substr(0, rest.find(' '));
}

// The column count is 1 plus the commas of the trimmed line after its first character,
// wherever they stand; each comma after the "(" ends a definition, and the last definition
// runs from the last comma (or the "(") to just before the line's last character. A line
// whose count and distinct columns disagree could not give every column one value per row,
// so it is refused.
datatable::datatable(std::string_view header, long line, const rowtuning& tuning)
    : tuning_(tuning) {
    std::string_view text = trim_all(header);
    std::size_t base = offsetin(header, text, 0);
    std::size_t open = text.find('(');
    if (open == std::string_view::npos) {
        failatline(kParsingError, line, header, base, text.size(),
                   diagid::header_without_parenthesis, {},
                   {noteat(0, 0, 0,
                           "a table starts with a header line such as T(a int, b char(20)); "
                           "a line that is empty or holds only blanks ends a table")});
    }
    if (text.back() == ',') {
        failatline({}, line, header, base + text.size() - 1, 1, diagid::header_ends_with_comma, {});
    }
    name_ = joinedname(text.substr(0, open));
    columnum_ = 1 + static_cast<int>(std::count(text.begin() + 1, text.end(), ','));

    std::vector<std::string_view> definitions = columndefinitions(text);
    std::unordered_set<std::string_view> names;
    for (std::string_view definition : definitions) {
        std::string_view name = columnname(definition);
        if (!names.insert(name).second) declaredtwice(header, line, definitions, name);
        decls_.emplace_back(static_cast<int>(decls_.size()) + 1, name);
        columns_.emplace_back(definition);
    }
    sortcolumns();
    std::size_t comma = outsidecomma(text, open);
    if (static_cast<std::size_t>(columnum_) != columns_.size() || comma != std::string_view::npos) {
        if (comma == std::string_view::npos) comma = text.find(',');
        failatline({}, line, header, base + comma, 1, diagid::header_comma_outside, {},
                   {noteat(0, 0, 0,
                           "commas may only separate the column definitions between the "
                           "parentheses, so this one would make a column of its own")});
    }
}

std::vector<std::string_view> datatable::columndefinitions(std::string_view header) {
    std::string_view text = trim_all(header);
    std::size_t open = text.find('(');
    if (open == std::string_view::npos) return {};
    std::vector<std::string_view> definitions;
    std::size_t start = open + 1;
    for (std::size_t c = text.find(',', start); c != std::string_view::npos;
         c = text.find(',', start)) {
        definitions.push_back(text.substr(start, c - start));
        start = c + 1;
    }
    std::size_t lastcomma = text.rfind(',');
    std::size_t from = lastcomma == std::string_view::npos ? open + 1 : lastcomma + 1;
    std::size_t to = text.size() - 1;
    definitions.push_back(from < to ? text.substr(from, to - from) : std::string_view());
    return definitions;
}

std::string datatable::columnordernote(const std::vector<column>& columns) {
    std::string text = "values are taken in column order, the byte order of the column names: ";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k > 0) text += ", ";
        text += visible(shortened(columns[k].colname()));
    }
    return text;
}

void datatable::sortcolumns() {
    std::sort(columns_.begin(), columns_.end(),
              [](const column& a, const column& b) { return a.colname() < b.colname(); });
}

const column* datatable::find(std::string_view name) const {
    expectsettled();
    auto it = std::lower_bound(columns_.begin(), columns_.end(), name,
                               [](const column& c, std::string_view n) { return c.colname() < n; });
    return it != columns_.end() && it->colname() == name ? &*it : nullptr;
}

namespace {

// The message for a value line with fewer values than columns. Kept out of addline(), which
// runs for every line of the input, so that its loop stays small.
[[noreturn, gnu::cold, gnu::noinline]] void toofewvalues(std::string_view line, long number,
                                                         std::size_t given,
                                                         const std::vector<column>& columns,
                                                         const joinedname& table) {
    failatline({}, number, line, line.size(), 1, diagid::value_count,
               {std::to_string(given) + (given == 1 ? " value" : " values"),
                std::to_string(columns.size()), quoted(table.text())},
               {noteat(0, 0, 0, datatable::columnordernote(columns))});
}

}  // namespace

void datatable::addline(std::string_view line, long number) {
    distinct_ = false;
    std::string scratch;
    std::size_t start = 0;
    std::size_t last = columns_.size() - 1;
    for (std::size_t k = 0; k < last; ++k) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) toofewvalues(line, number, k + 1, columns_, name_);
        // The pieces are built in place: substr() would check a range known to be right.
        columns_[k].add(cleanvalue(std::string_view(line.data() + start, comma - start), scratch));
        start = comma + 1;
    }
    columns_[last].add(cleanvalue(line.substr(start), scratch));
}

std::string datatable::getline(std::size_t i) const {
    expectsettled();
    std::string text;
    for (const column& col : columns_) {
        if (col.ischar()) text += '\'';
        text.append(col.get(i));
        if (col.ischar()) text += '\'';
        text += ',';
    }
    return text;
}

namespace {

// Where one column's values come from when a table is printed.
struct source {
    const valuestore* store;
    const std::uint32_t* rows;
    bool quoted;
    bool separated;

    std::uint32_t position(std::size_t row) const {
        return rows ? rows[row] : static_cast<std::uint32_t>(row);
    }
    // The value of row `row` as printed: quoted unless an int column, "," unless the last.
    void write(outbuffer& out, std::size_t row) const {
        std::string_view value = store->get(position(row));
        char* start = out.room(value.size() + 3);
        if (!start) {
            if (quoted) out.put('\'');
            out.put(value);
            if (quoted) out.put('\'');
            if (separated) out.put(',');
            return;
        }
        char* at = start;
        if (quoted) *at++ = '\'';
        if (!value.empty()) std::memcpy(at, value.data(), value.size());
        at += value.size();
        if (quoted) *at++ = '\'';
        if (separated) *at++ = ',';
        out.advance(static_cast<std::size_t>(at - start));
    }
};

// A run of neighbouring columns [from, to). When they read their stores through one row
// map that repeats its positions (as a product's maps do), the text of each position is
// formatted once, on its first use, and copied after that.
class piececache {
  public:
    piececache(const std::vector<source>& sources, std::size_t first, std::size_t last, bool repeat)
        : from(first), to(last), sources_(sources) {
        if (repeat) spans_.assign(sources[from].store->count(), kUnformatted);
    }
    bool repeated() const { return !spans_.empty(); }

    std::string_view text(std::size_t row) {
        std::uint32_t at = sources_[from].position(row);
        if (spans_[at] == kUnformatted) {
            std::size_t begin = pieces_.size();
            for (std::size_t k = from; k < to; ++k) {
                const source& col = sources_[k];
                std::string_view value = col.store->get(at);
                if (col.quoted) pieces_ += '\'';
                pieces_.append(value);
                if (col.quoted) pieces_ += '\'';
                if (col.separated) pieces_ += ',';
            }
            spans_[at] = {begin, pieces_.size() - begin};
        }
        return std::string_view(pieces_).substr(spans_[at].first, spans_[at].second);
    }

    std::size_t from, to;

  private:
    static constexpr std::pair<std::size_t, std::size_t> kUnformatted{SIZE_MAX, 0};
    const std::vector<source>& sources_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
    std::string pieces_;
};

// Splits the columns into runs that share one row map; a run whose map holds at least twice
// as many rows as its stores hold values gets its pieces cached.
std::vector<piececache> repeatedruns(const std::vector<source>& sources, std::size_t rows) {
    std::vector<piececache> runs;
    std::size_t from = 0;
    for (std::size_t k = 1; k <= sources.size(); ++k) {
        if (k < sources.size() && sources[k].rows && sources[k].rows == sources[from].rows) {
            continue;
        }
        bool repeat = sources[from].rows && rows >= 2 * sources[from].store->count();
        if (!repeat && !runs.empty() && !runs.back().repeated()) {
            runs.back().to = k;
        } else {
            runs.emplace_back(sources, from, k, repeat);
        }
        from = k;
    }
    return runs;
}

void writerows(outbuffer& out, const std::vector<source>& sources, std::vector<piececache>& runs,
               std::size_t from, std::size_t to) {
    if (runs.size() == 1 && !runs.front().repeated()) {
        // Nothing cached, as in most tables: each value straight from its store, without
        // the per-row walk over runs.
        for (std::size_t r = from; r < to && out.good(); ++r) {
            for (const source& col : sources) col.write(out, r);
            out.put('\n');
        }
        return;
    }
    for (std::size_t r = from; r < to && out.good(); ++r) {
        for (piececache& run : runs) {
            if (run.repeated()) {
                out.put(run.text(r));
            } else {
                for (std::size_t k = run.from; k < run.to; ++k) sources[k].write(out, r);
            }
        }
        out.put('\n');
    }
}

}  // namespace

void datatable::print(outbuffer& out) const {
    expectsettled();
    auto separator = [this](std::size_t k) { return static_cast<int>(k) + 1 < columnum_; };
    name_.spell([&out](std::string_view part) { out.put(part); });
    out.put('(');
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        out.put(columns_[k].colname());
        out.put(' ');
        out.put(columns_[k].coltype());
        if (separator(k)) out.put(", ");
    }
    out.put(")\n");
    // The value lines are most of any output: each column's store and row map are looked
    // up once, and each value is written straight into the output block.
    std::vector<source> sources;
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        const column& col = columns_[k];
        sources.push_back(
            {col.store(), col.rows() ? col.rows()->data() : nullptr, !col.isint(), separator(k)});
    }
    std::size_t rows = columns_.back().count();
    std::vector<piececache> mine = repeatedruns(sources, rows);
    if (rows < tuning_.twothreadsfrom) {
        writerows(out, sources, mine, 0, rows);
    } else {
        // Two threads take turns over chunks of rows: while this one writes a chunk into the
        // output, the other formats the next one into a block of its own, which is then
        // handed to the output as it is. The block is made once and reused by every chunk, so
        // only the first chunk touches fresh memory. A chunk too long for the block goes on
        // in `spill`, which comes first when the chunk is handed over.
        std::vector<piececache> theirs = repeatedruns(sources, rows);
        std::string spill;
        outbuffer buffer([&spill](const char* bytes, std::size_t size) {
            spill.append(bytes, size);
            return true;
        });
        constexpr std::size_t kChunk = std::size_t{1} << 14;
        for (std::size_t from = 0; from < rows && out.good(); from += 2 * kChunk) {
            std::size_t middle = std::min(rows, from + kChunk),
                        to = std::min(rows, middle + kChunk);
            // Parts [first, last): one each on two threads, or both here in order when no
            // second thread can be had (as in WebAssembly).
            inhalves(2, true, [&](std::size_t first, std::size_t last) {
                for (std::size_t part = first; part < last; ++part) {
                    if (part == 0) {
                        writerows(out, sources, mine, from, middle);
                    } else {
                        writerows(buffer, sources, theirs, middle, to);
                    }
                }
            });
            out.putwhole(spill);
            spill.clear();
            buffer.passto(out);
        }
    }
    out.put('\n');
}

void datatable::print() const {
    outbuffer out([](const char* bytes, std::size_t size) {
        return ::write(STDOUT_FILENO, bytes, size) == static_cast<ssize_t>(size);
    });
    print(out);
    out.flush();
}

void datatable::settle() {
    if (pending_) settlechain();
}

const rowhashes& datatable::hashes() const {
    expectsettled();
    if (!hashes_) hashes_ = std::make_shared<rowhashes>(hashesof(nullptr, max()));
    return *hashes_;
}

// Column by column over blocks of rows: each column's values are read in order, and the
// block's running hashes stay in the caches.
rowhashes datatable::hashesof(const std::uint32_t* rows, std::size_t count) const {
    rowhashes fresh(count);
    splitrows(count, tuning_, [&](std::size_t from, std::size_t to) {
        constexpr std::size_t kBlock = 2048;
        std::uint64_t running[kBlock];
        for (std::size_t begin = from; begin < to; begin += kBlock) {
            std::size_t size = std::min(kBlock, to - begin);
            std::fill(running, running + size, rowhash::kStart);
            for (const column& col : columns_) {
                for (std::size_t i = 0; i < size; ++i) {
                    std::size_t row = rows ? rows[begin + i] : begin + i;
                    running[i] = rowhash::add(running[i], col.get(row));
                }
            }
            for (std::size_t i = 0; i < size; ++i) fresh[begin + i] = rowhash::finish(running[i]);
        }
    });
    return fresh;
}

bool datatable::samerow(std::size_t a, std::size_t b) const {
    for (const column& col : columns_) {
        if (col.get(a) != col.get(b)) return false;
    }
    return true;
}

// Columns that shared a row map share the new one too, so a selection from a table of many
// columns builds one map, not one per column. Hashes already known go with their rows.
void datatable::keeprows(rowmap keep) {
    settle();
    chain_.reset();
    if (hashes_) {
        auto kepthashes = std::make_shared<rowhashes>(keep.size());
        for (std::size_t j = 0; j < keep.size(); ++j) (*kepthashes)[j] = (*hashes_)[keep[j]];
        hashes_ = std::move(kepthashes);
    }
    auto plain = std::make_shared<const rowmap>(std::move(keep));
    mapcache<const rowmap*> built;
    for (column& col : columns_) {
        const rowmap* old = col.rows().get();
        auto rows = built.get(old, [&]() -> std::shared_ptr<const rowmap> {
            if (!old) return plain;
            auto mapped = std::make_shared<rowmap>(plain->size());
            for (std::size_t j = 0; j < plain->size(); ++j) (*mapped)[j] = (*old)[(*plain)[j]];
            return mapped;
        });
        col = column(col, std::move(rows));
    }
}

datatable::datatable(const datatable& source, rowmap keep) : datatable(source) {
    keeprows(std::move(keep));
}

std::unique_ptr<datatable> datatable::schema() const {
    return std::unique_ptr<datatable>(new datatable(*this, rowmap{}));
}

std::unique_ptr<datatable> datatable::head(std::size_t count) const {
    rowmap first(std::min(count, max()));
    std::iota(first.begin(), first.end(), 0u);
    return std::unique_ptr<datatable>(new datatable(*this, std::move(first)));
}

void datatable::delline(std::size_t i) {
    hashes_.reset();
    rowmap keep;
    for (std::size_t r = 0; r < max(); ++r) {
        if (r != i) keep.push_back(static_cast<std::uint32_t>(r));
    }
    keeprows(keep);
}

void datatable::removeline(std::string_view rowtext) {
    rowmap keep;
    for (std::size_t r = 0; r < max(); ++r) {
        if (getline(r) != rowtext) keep.push_back(static_cast<std::uint32_t>(r));
    }
    keeprows(keep);
}

// Rows that read the same positions of the same stores are equal without a look at their
// values: a union of a table with itself is thinned by position first, so only the rows
// left are hashed. The rest are grouped by hash, and each group thinned on its own.
// The table is whole before it is thinned: memory that runs out meanwhile names its size.
void datatable::makeuniqe() {
    settle();
    if (distinct_) return;
    sizedbuild(
        max(), columnum_, [this] { thin(); }, true);
}

void datatable::thin() {
    distinct_ = true;
    std::size_t rows = max();
    const rowmap* shared = columns_.front().rows().get();
    bool oneposition =
        shared && std::all_of(columns_.begin(), columns_.end(),
                              [&](const column& c) { return c.rows().get() == shared; });
    rowmap keep;
    if (!oneposition) {
        std::vector<std::uint8_t> first = firstcopies(
            hashes(), tuning_, [this](std::size_t i, std::size_t j) { return samerow(i, j); });
        keep.reserve(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            if (first[r]) keep.push_back(static_cast<std::uint32_t>(r));
        }
        if (keep.size() != rows) keeprows(std::move(keep));
        return;
    }
    rowmap candidates;
    std::vector<bool> taken(columns_.front().store()->count());
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint32_t at = (*shared)[r];
        if (!taken[at]) {
            taken[at] = true;
            candidates.push_back(static_cast<std::uint32_t>(r));
        }
    }
    rowhashes hashes;
    if (hashes_) {
        hashes.resize(candidates.size());
        for (std::size_t j = 0; j < candidates.size(); ++j) hashes[j] = (*hashes_)[candidates[j]];
    } else {
        hashes = hashesof(candidates.data(), candidates.size());
    }
    std::vector<std::uint8_t> first = firstcopies(
        hashes, tuning_,
        [&](std::size_t i, std::size_t j) { return samerow(candidates[i], candidates[j]); });
    auto kepthashes = std::make_shared<rowhashes>();
    keep.reserve(candidates.size());
    kepthashes->reserve(candidates.size());
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        if (!first[j]) continue;
        keep.push_back(candidates[j]);
        kepthashes->push_back(hashes[j]);
    }
    if (keep.size() != rows) keeprows(std::move(keep));
    hashes_ = std::move(kepthashes);
}

}  // namespace relquery
