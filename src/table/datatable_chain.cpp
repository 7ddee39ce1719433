// Unions built in stores of their own. A union of tables that read different stores copies
// their rows into new stores; a later union over that result, while nothing else holds it,
// adds its other operand's rows to the same stores instead of copying everything again.
// The rows are thinned as they arrive, and put in order only when the table is read.
#include <deque>
#include <utility>

#include "table/datatable.h"
#include "table/toolarge.h"

namespace relquery {

struct datatable::chain {
    // Ranges of store positions in row order. An operand placed before the rows so far adds
    // its range at the front, one placed after them at the back.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> parts;
    // Per store position: 1 once an equal row was placed before it.
    std::vector<std::uint8_t> dropped;
    rowhashes hashes;      // per store position
    slottable kept;        // the store position of the copy kept of each distinct row
    bool indexed = false;  // whether `kept` has been built
    std::size_t rows = 0;
};

// Both operands' rows copied in bulk into new stores, then thinned by hash groups. The
// table of kept rows that later unions look theirs up in is built only when one comes.
void datatable::startchain(const datatable& first, const datatable& second) {
    const std::vector<column>& a = first.columns();
    const std::vector<column>& b = second.columns();
    columns_.clear();
    for (std::size_t k = 0; k < a.size(); ++k) {
        column both(a[k].colname(), a[k].coltype());
        both.addall(a[k]);
        both.addall(b[k]);
        columns_.push_back(std::move(both));
    }
    auto state = std::make_shared<chain>();
    state->hashes = first.hashes();
    state->hashes.insert(state->hashes.end(), second.hashes().begin(), second.hashes().end());
    std::vector<std::uint8_t> kept = firstcopies(
        state->hashes, tuning_, [this](std::size_t i, std::size_t j) { return samerow(i, j); });
    state->dropped.resize(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        state->dropped[i] = !kept[i];
        state->rows += kept[i];
    }
    state->parts.emplace_back(0, static_cast<std::uint32_t>(kept.size()));
    chain_ = std::move(state);
    pending_ = true;
    distinct_ = true;
    hashes_.reset();
}

void datatable::indexchain() {
    chain& state = *chain_;
    if (state.indexed) return;
    state.kept = slottable(state.rows);
    for (std::size_t at = 0; at < state.hashes.size(); ++at) {
        if (state.dropped[at]) continue;
        std::uint64_t* slot = state.kept.find(state.hashes[at], [](std::size_t) { return false; });
        state.kept.fill(slot, state.hashes[at], at);
    }
    state.indexed = true;
}

// Each row of `other` is looked up among the rows kept so far. Placed after them, an equal
// row is a later copy and is left out. Placed before them, it is the earlier copy: the one
// kept so far is marked dropped, unless `other` itself placed it.
void datatable::append(const datatable& other, bool before) {
    const std::vector<column>& from = other.columns();
    const rowhashes& otherhashes = other.hashes();
    indexchain();
    chain& state = *chain_;
    std::size_t start = state.hashes.size();
    std::size_t dropped = 0;
    for (std::size_t r = 0; r < from.front().count(); ++r) {
        std::uint32_t hash = otherhashes[r];
        state.kept.makeroom();
        std::uint64_t* slot = state.kept.find(hash, [&](std::size_t at) {
            for (std::size_t k = 0; k < from.size(); ++k) {
                if (columns_[k].get(at) != from[k].get(r)) return false;
            }
            return true;
        });
        if (*slot != 0) {
            std::size_t at = slottable::position(*slot);
            if (!before || at >= start) continue;
            state.dropped[at] = 1;
            ++dropped;
        }
        for (std::size_t k = 0; k < from.size(); ++k) columns_[k].add(from[k].get(r));
        state.kept.fill(slot, hash, state.hashes.size());
        state.hashes.push_back(hash);
        state.dropped.push_back(0);
    }
    auto part = std::make_pair(static_cast<std::uint32_t>(start),
                               static_cast<std::uint32_t>(state.hashes.size()));
    if (before) {
        state.parts.push_front(part);
    } else {
        state.parts.push_back(part);
    }
    state.rows += state.hashes.size() - start - dropped;
    pending_ = true;
    distinct_ = true;
    hashes_.reset();
}

bool datatable::absorb(const datatable& other, bool before) {
    if (!chain_ || chain_.use_count() != 1 || columns_.size() != other.columns().size()) {
        return false;
    }
    for (const column& col : columns_) {
        if (!col.ownsstore()) return false;
    }
    if (chain_->hashes.size() + other.max() > maxrows()) return false;
    if (name_.size() + 3 + other.name_.size() > kMaxName) return false;
    if (before) {
        setname(other, " U ", *this, {});
        // The result takes its columns' names and types from its first operand.
        columnum_ = other.columnum_;
        decls_ = other.decls_;
        for (std::size_t k = 0; k < columns_.size(); ++k) columns_[k].retitle(other.columns_[k]);
    } else {
        setname(*this, " U ", other, {});
    }
    if (!pending_) {
        for (column& col : columns_) col = column(col, std::shared_ptr<const rowmap>());
    }
    // The rows so far and the other operand's are known before any is added.
    sizedbuild(chain_->hashes.size() + std::uint64_t{other.max()}, columnum_,
               [&] { append(other, before); });
    return true;
}

// Store order is row order unless a range went in front or a row was dropped; otherwise
// the columns get one row map for all of them. The table of kept rows goes: a later union
// builds it again in one pass, no more than reading the rows costs.
void datatable::settlechain() {
    chain& state = *chain_;
    state.kept = slottable();
    state.indexed = false;
    bool inorder = state.rows == state.hashes.size();
    for (std::size_t i = 1; inorder && i < state.parts.size(); ++i) {
        inorder = state.parts[i].first == state.parts[i - 1].second;
    }
    auto hashes = std::make_shared<rowhashes>();
    if (inorder) {
        *hashes = state.hashes;
    } else {
        auto rows = std::make_shared<rowmap>();
        rows->reserve(state.rows);
        hashes->reserve(state.rows);
        for (auto [from, to] : state.parts) {
            for (std::uint32_t at = from; at < to; ++at) {
                if (state.dropped[at]) continue;
                rows->push_back(at);
                hashes->push_back(state.hashes[at]);
            }
        }
        std::shared_ptr<const rowmap> shared = std::move(rows);
        for (column& col : columns_) col = column(col, shared);
    }
    hashes_ = std::move(hashes);
    pending_ = false;
}

}  // namespace relquery
