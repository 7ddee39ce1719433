// A table: its name, its columns in column order and its declaration list, with the
// operators that build new tables from existing ones.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/place.h"
#include "table/column.h"
#include "table/joinedname.h"
#include "table/limits.h"
#include "table/outbuffer.h"
#include "table/rowset.h"

namespace relquery {

// Where an operator stands in the query, for its errors: its head and its two operands.
struct opsite {
    place head, first, second;
    // The operator as it was written, where that is not the one evaluated (the minus of an
    // intersect's expansion); empty otherwise.
    std::string_view written;
};

// The operands of the operators that take text, as the query reader cuts them.
//
// A comparison operand: a quoted constant when it holds a single quote, else a column name.
struct comparand {
    piece text;              // trimmed of blanks
    bool constant = false;   // it holds a single quote
    std::string_view value;  // a constant's value: its first and last characters dropped, trimmed
};
// A rename header "S(x, y)": the new table name and the new column names, blanks kept.
struct renameheader {
    piece text;  // the whole header, trimmed of blanks
    std::string_view name;
    std::vector<piece> columns;
};

// A key of an equi-join: a column of the first operand and one of the second.
struct joinpair {
    std::string_view first, second;
};

class datatable {
  public:
    static constexpr int kUnion = 1;
    static constexpr int kDifference = 2;

    // The most rows a table can hold.
    static std::size_t maxrows() { return activelimits.rows; }
    // The longest table name a result may get. Unions and differences inside a condition
    // name their result after both operands, so conditions that combine ORs and NOTs can
    // double a name at every level; past this the result could not be written sensibly.
    static constexpr std::size_t kMaxName = std::size_t{16} << 20;

    // A table without rows from a header line such as "Stock(id int, name char(20))".
    // `line` is the header's line number in the input file, for messages. The tables built
    // from it share out their work over rows by `tuning`.
    explicit datatable(std::string_view header, long line = 0, const rowtuning& tuning = {});

    // Union (kUnion) or difference (kDifference) of two tables with as many columns. The
    // site, where known, places the errors.
    datatable(const datatable& first, const datatable& second, int kind, const opsite& site = {});
    // Cartesian product of two tables without a shared column name.
    datatable(const datatable& first, const datatable& second, const opsite& site = {});

    // The rows of the product of `first` and `second` whose key columns hold equal values, in
    // the product's order; the product's name, columns and errors, but rows are counted
    // against the limit only as they are found. Every key names a column of each side.
    datatable(const datatable& first, const datatable& second, const std::vector<joinpair>& keys,
              const opsite& site);

    // Tags that tell the two constructors from a table and a text apart.
    struct projection {};
    struct renaming {};
    // The columns named in a comma-separated list, each once.
    datatable(const datatable& source, const std::vector<piece>& columnlist, projection);
    // New table and column names from a header without types: "S(x,y)".
    datatable(const datatable& source, const renameheader& header, renaming);

    // The same name, columns and declaration list without a row: what the shape of a query's
    // result is worked out on, at the cost of no row.
    std::unique_ptr<datatable> schema() const;
    // The same with its first `count` rows, or all when it holds fewer.
    std::unique_ptr<datatable> head(std::size_t count) const;

    // Appends one row from a value line: values in column order, the last column takes the
    // rest of the line. `line` is its line number in the input file, for messages.
    void addline(std::string_view line, long number = 0);

    static std::string_view trim_all(std::string_view text);
    static std::string_view columnname(std::string_view definition);
    // The column definitions of a header line, as views into it: each comma after the first
    // "(" ends one, and the last runs from the last comma (or the "(") to just before the
    // line's last character, blanks around the line aside. None without a "(".
    static std::vector<std::string_view> columndefinitions(std::string_view header);
    // The note on the order in which a value line's values go to the columns, listing it.
    static std::string columnordernote(const std::vector<column>& columns);
    // The row text: each value followed by ",", values of "char" columns in single quotes.
    std::string getline(std::size_t i) const;
    std::size_t max() const {
        expectsettled();
        return columns_.front().count();
    }
    std::string tablename() const { return name_.text(); }
    const joinedname& name() const { return name_; }
    int columnum() const { return columnum_; }
    const std::vector<column>& columns() const {
        expectsettled();
        return columns_;
    }
    const std::vector<std::pair<int, std::string>>& declarations() const { return decls_; }
    // The column of that name, or nullptr.
    const column* find(std::string_view name) const;

    // Writes the table block: header line, one line per row and an empty line.
    void print(outbuffer& out) const;
    void print() const;

    void delline(std::size_t i);
    // Deletes every row whose row text is `rowtext`.
    void removeline(std::string_view rowtext);
    // Deletes every repeated row; the earliest copy of each row stays, rows keep their order.
    void makeuniqe();
    // True when the table is known to hold no repeated row.
    bool distinct() const {
        expectsettled();
        return distinct_;
    }
    // The hash of every row, computed once and kept with the table.
    const rowhashes& hashes() const;

    // Puts the rows of a union that took in more rows (absorb) in order, so that it can be
    // read; every reading member expects it done. Left undone while a chain of unions grows,
    // since each settling costs the rows so far.
    void settle();

    // Makes this table, a union result that nothing else holds, the union of `other` and
    // itself (`before`) or of itself and `other`, by adding the rows of `other` to its own
    // storage. A chain of unions then costs the rows each level adds, not all the rows so
    // far. False, with nothing changed, when its storage is shared or the union needs a
    // message; then the caller builds the union as a new table.
    bool absorb(const datatable& other, bool before);

    // The rows that pass one comparison of a column with a constant or another column; the
    // operands' places, where known, place the errors.
    std::unique_ptr<datatable> EQ(const comparand& first, const comparand& second) const;
    std::unique_ptr<datatable> NEQ(const comparand& first, const comparand& second) const;
    std::unique_ptr<datatable> LT(const comparand& first, const comparand& second) const;
    std::unique_ptr<datatable> LTE(const comparand& first, const comparand& second) const;
    std::unique_ptr<datatable> GT(const comparand& first, const comparand& second) const;
    std::unique_ptr<datatable> GTE(const comparand& first, const comparand& second) const;

  private:
    struct chain;

    datatable() = default;
    // This table's schema holding the rows at the given positions, in that order.
    datatable(const datatable& source, rowmap keep);
    void keeprows(rowmap keep);
    void takerows(const datatable& side, const rowmap& rows);
    bool samerow(std::size_t a, std::size_t b) const;
    // The hashes of the given rows, or of rows 0 ... count - 1 when `rows` is null.
    rowhashes hashesof(const std::uint32_t* rows, std::size_t count) const;
    void unite(const datatable& first, const datatable& second, place at);
    void subtract(const datatable& first, const datatable& second);
    // Union chains (datatable_chain.cpp).
    void startchain(const datatable& first, const datatable& second);
    void indexchain();
    void append(const datatable& other, bool before);
    // Reading a union's rows before they were put in order is a fault of the program.
    void expectsettled() const {
        if (pending_) throw std::logic_error("a union was read before its rows were settled");
    }
    void settlechain();
    // makeuniqe's work, on a settled table not known to be distinct.
    void thin();
    void sortcolumns();
    void setname(const datatable& first, std::string_view separator, const datatable& second,
                 const opsite& site);
    template <typename Test>
    std::unique_ptr<datatable> compare(const comparand& first, const comparand& second,
                                       Test keep) const;

    joinedname name_;
    int columnum_ = 0;
    rowtuning tuning_;
    // In column order: ascending byte order of name.
    std::vector<column> columns_;
    std::vector<std::pair<int, std::string>> decls_;
    bool distinct_ = false;  // set by thinning, kept by operators that cannot repeat a row
    // The hash of every row: carried over from the table an operator's rows come from, or
    // computed on the first call of hashes() and kept. A memo of what the rows are, which it
    // never changes.
    mutable std::shared_ptr<const rowhashes> hashes_;
    // A union built in its own stores: their rows in store order, which of them the union
    // keeps and in what order. While `pending_`, the columns have no row maps yet.
    std::shared_ptr<chain> chain_;
    bool pending_ = false;
};

}  // namespace relquery
