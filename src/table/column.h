// One column of a table: its name, its declared type text and its values.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace relquery {

// Positions of rows in a value store, one entry per row of the table that uses it.
using rowmap = std::vector<std::uint32_t>;

// The values of one column, back to back in one buffer with one end offset each, so a value
// costs its bytes plus four. A store only grows; once a table shares it with another table it
// is never changed again, so operators reuse stores instead of copying values. The buffers
// grow with realloc: large ones are moved by the kernel instead of copied, and capacity that
// is never written to never takes memory.
class valuestore {
  public:
    valuestore();
    ~valuestore();
    valuestore(const valuestore&) = delete;
    valuestore& operator=(const valuestore&) = delete;

    void add(std::string_view value) {
        if (value.size() > bytecapacity_ - size_) growbytes(value.size());
        if (count_ + 1 == offsetcapacity_) growoffsets();
        if (!value.empty()) std::memcpy(bytes_ + size_, value.data(), value.size());
        size_ += value.size();
        offsets_[++count_] = static_cast<std::uint32_t>(size_);
    }
    // Appends values [from, to) of another store: their bytes in one copy.
    void addrange(const valuestore& source, std::size_t from, std::size_t to);
    std::size_t count() const { return count_; }
    std::string_view get(std::size_t i) const {
        return {bytes_ + offsets_[i], offsets_[i + 1] - offsets_[i]};
    }

  private:
    void growbytes(std::size_t extra);
    void growoffsets();

    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t bytecapacity_ = 0;
    std::uint32_t* offsets_ = nullptr;  // count_ + 1 entries, the first one 0
    std::size_t count_ = 0;
    std::size_t offsetcapacity_ = 0;
};

// Row maps built from old ones, each built once: columns that shared a map (or a pair of
// maps) before an operator share the one built from it after.
template <typename Key>
class mapcache {
  public:
    template <typename Build>
    std::shared_ptr<const rowmap> get(const Key& key, Build build) {
        for (const auto& [known, rows] : built_) {
            if (known == key) return rows;
        }
        built_.emplace_back(key, build());
        return built_.back().second;
    }

  private:
    std::vector<std::pair<Key, std::shared_ptr<const rowmap>>> built_;
};

// A column sees row i of its table as value map[i] of its store, or value i when it has no
// map. Selections, thinning and products only build new maps; the values stay where they are.
class column {
  public:
    // A definition is "name type": the name runs to the first blank, the type text from the
    // next non-blank up to a comma, blank or the end; anything after it is ignored.
    explicit column(std::string_view definition);
    column(std::string name, std::string type);
    // The same type text and values under another name.
    column(const column& source, std::string newname);
    // The same name, type text and store, seen through another row map.
    column(const column& source, std::shared_ptr<const rowmap> rows);

    const std::string& colname() const { return name_; }
    const std::string& coltype() const { return type_; }
    // The type text decides the quoting: "char" in the row text, "int" in printing.
    bool ischar() const { return ischar_; }
    bool isint() const { return isint_; }

    std::size_t count() const { return rows_ ? rows_->size() : store_->count(); }
    std::string_view get(std::size_t i) const { return store_->get(rows_ ? (*rows_)[i] : i); }
    void add(std::string_view value) {
        if (rows_ || store_.use_count() != 1) ownvalues();
        store_->add(value);
    }
    // Appends every row of `source`, in its row order.
    void addall(const column& source);
    void del(std::size_t i);
    void empty();

    const valuestore* store() const { return store_.get(); }
    // Takes the name and type text of `like`, keeping its own values.
    void retitle(const column& like) {
        name_ = like.name_;
        type_ = like.type_;
        ischar_ = like.ischar_;
        isint_ = like.isint_;
    }
    // True when no other column reads this column's store, so values can be added to it.
    bool ownsstore() const { return store_.use_count() == 1; }
    const std::shared_ptr<const rowmap>& rows() const { return rows_; }

  private:
    // Gives the column a store of its own, in row order, before it is changed.
    void ownvalues();

    std::string name_;
    std::string type_;
    bool ischar_ = false;
    bool isint_ = false;
    std::shared_ptr<valuestore> store_;
    std::shared_ptr<const rowmap> rows_;
};

}  // namespace relquery
