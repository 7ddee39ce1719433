// Columns and the value stores they share.
#include "table/column.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace relquery {

namespace {

// Grows the raw buffers behind a value store and lets columns share one store until a write needs
// a private copy. Appending first makes sure the column has an unmapped store of its own, while
// deleting a row builds a new row map and leaves the bytes alone. Copied columns therefore stay
// cheap, and a change to one doesn't show in the other.
std::string_view skipblanks(std::string_view text) {
    std::size_t start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

template <typename T>
T* regrow(T* items, std::size_t& capacity, std::size_t need) {
    // At least doubling keeps repeated appends cheap: capacity 64 with need 65 gives 128, while
    // need 500 gives 500.
    std::size_t grown = std::max({need, capacity * 2, std::size_t{64}});
    auto* moved = static_cast<T*>(std::realloc(items, grown * sizeof(T)));
    // A failed realloc leaves the old block valid, and throwing before any assignment keeps the
    // caller's pointer and capacity in step.
    if (!moved) throw std::bad_alloc();
    capacity = grown;
    return moved;
}

}  // namespace

valuestore::valuestore() {
    growoffsets();
}

valuestore::~valuestore() {
    std::free(bytes_);
    std::free(offsets_);
}

// Offsets are 32 bits; a column of more than 4 GiB of text is refused like any other
// allocation that cannot be had.
void valuestore::growbytes(std::size_t extra) {
    if (extra > std::numeric_limits<std::uint32_t>::max() - size_) throw std::bad_alloc();
    bytes_ = regrow(bytes_, bytecapacity_, size_ + extra);
}

void valuestore::growoffsets() {
    bool first = offsets_ == nullptr;
    offsets_ = regrow(offsets_, offsetcapacity_, count_ + 2);
    // realloc doesn't clear memory, and value 0 starts at this entry.
    if (first) offsets_[0] = 0;
}

void valuestore::addrange(const valuestore& source, std::size_t from, std::size_t to) {
    std::size_t begin = source.offsets_[from], end = source.offsets_[to];
    if (end - begin > bytecapacity_ - size_) growbytes(end - begin);
    if (count_ + (to - from) + 1 > offsetcapacity_) {
        offsets_ = regrow(offsets_, offsetcapacity_, count_ + (to - from) + 1);
    }
    // With no bytes to copy, either buffer may still be null, which memcpy must not be given.
    if (end > begin) std::memcpy(bytes_ + size_, source.bytes_ + begin, end - begin);
    for (std::size_t i = from; i < to; ++i) {
        // Shifts each end offset to this buffer: with size_ 10 and begin 4, a source end of 7
        // becomes 13. size_ must keep its old value until the loop ends.
        offsets_[++count_] = static_cast<std::uint32_t>(size_ + source.offsets_[i + 1] - begin);
    }
    size_ += end - begin;
}

column::column(std::string_view definition) : store_(std::make_shared<valuestore>()) {
    std::string_view rest = skipblanks(definition);
    std::size_t end = rest.find(' ');
    name_ = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : skipblanks(rest.substr(end));
    type_ = rest.substr(0, rest.find_first_of(", "));
    // A substring test that heeds case: varchar(20) counts as char, CHAR doesn't.
    ischar_ = type_.find("char") != std::string::npos;
    isint_ = type_.find("int") != std::string::npos;
}

column::column(std::string name, std::string type)
    : name_(std::move(name)),
      type_(std::move(type)),
      ischar_(type_.find("char") != std::string::npos),
      isint_(type_.find("int") != std::string::npos),
      store_(std::make_shared<valuestore>()) {}

column::column(const column& source, std::string newname) : column(source) {
    name_ = std::move(newname);
}

column::column(const column& source, std::shared_ptr<const rowmap> rows) : column(source) {
    rows_ = std::move(rows);
}

void column::ownvalues() {
    if (!rows_ && store_.use_count() == 1) return;
    auto own = std::make_shared<valuestore>();
    // Reads go through the old store and map, so both are replaced only after the loop.
    for (std::size_t i = 0; i < count(); ++i) own->add(get(i));
    store_ = std::move(own);
    rows_.reset();
}

void column::addall(const column& source) {
    if (rows_ || store_.use_count() != 1) ownvalues();
    if (!source.rows_) {
        store_->addrange(*source.store_, 0, source.store_->count());
        return;
    }
    for (std::size_t i = 0; i < source.count(); ++i) store_->add(source.get(i));
}

void column::del(std::size_t i) {
    auto rows = std::make_shared<rowmap>();
    rows->reserve(count() - 1);
    for (std::size_t j = 0; j < count(); ++j) {
        // Entries are store positions, not row numbers: deleting row 1 from map {4, 7, 9} leaves
        // {4, 9}.
        if (j != i) rows->push_back(rows_ ? (*rows_)[j] : static_cast<std::uint32_t>(j));
    }
    rows_ = std::move(rows);
}

void column::empty() {
    // Other columns may still read the old store, so it is replaced, not cleared.
    store_ = std::make_shared<valuestore>();
    rows_.reset();
}

}  // namespace relquery
