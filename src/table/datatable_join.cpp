// The equi-join: the rows of a product whose key columns agree, found by hashing instead of
// by building every pair. Its rows come in the product's own order, so it is the product with
// a selection on the keys applied, to the byte.
#include <limits>

#include "diag/errors.h"
#include "table/datatable.h"
#include "table/rowset.h"
#include "table/toolarge.h"

namespace relquery {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

std::vector<const column*> keycolumns(const datatable& side, const std::vector<joinpair>& keys,
                                      bool second) {
    std::vector<const column*> columns;
    for (const joinpair& key : keys) columns.push_back(side.find(second ? key.second : key.first));
    return columns;
}

// The hash of each row's key values, in key order.
rowhashes keyhashes(const std::vector<const column*>& keys, std::size_t rows) {
    std::vector<std::uint64_t> mixed(rows, rowhash::kStart);
    for (const column* key : keys) {
        for (std::size_t r = 0; r < rows; ++r) mixed[r] = rowhash::add(mixed[r], key->get(r));
    }
    rowhashes hashes(rows);
    for (std::size_t r = 0; r < rows; ++r) hashes[r] = rowhash::finish(mixed[r]);
    return hashes;
}

// The first operand's rows by key: each distinct key leads to the first row that has it,
// and each row to the next one with the same key, so every chain runs in row order.
struct keyindex {
    slottable slots;
    std::vector<std::uint32_t> next;
    std::vector<std::uint32_t> length;  // of the chain that starts at a row

    keyindex(const std::vector<const column*>& keys, const rowhashes& hashes)
        : slots(hashes.size()), next(hashes.size(), kNone), length(hashes.size(), 0) {
        for (std::size_t r = hashes.size(); r-- > 0;) {
            slots.makeroom();
            std::uint64_t* slot = slots.find(hashes[r], [&](std::size_t other) {
                for (const column* key : keys) {
                    if (key->get(r) != key->get(other)) return false;
                }
                return true;
            });
            std::uint32_t count = 1;
            if (*slot != 0) {
                std::size_t head = slottable::position(*slot);
                next[r] = static_cast<std::uint32_t>(head);
                count += length[head];
            }
            length[r] = count;
            slots.fill(slot, hashes[r], r);
        }
    }
};

}  // namespace

datatable::datatable(const datatable& first, const datatable& second,
                     const std::vector<joinpair>& keys, const opsite& site)
    : tuning_(first.tuning_) {
    // The product's name, columns and errors, without its rows.
    datatable shape(*first.schema(), *second.schema(), site);
    name_ = shape.name_;
    columnum_ = shape.columnum_;
    decls_ = shape.decls_;
    datatable thinfirst(first), thinsecond(second);
    thinfirst.makeuniqe();
    thinsecond.makeuniqe();

    std::vector<const column*> mine = keycolumns(thinfirst, keys, false);
    std::vector<const column*> theirs = keycolumns(thinsecond, keys, true);
    keyindex index(mine, keyhashes(mine, thinfirst.max()));
    std::size_t outer = thinsecond.max();
    rowhashes probes = keyhashes(theirs, outer);
    // Each row of the second operand meets the chain of its key, if any: counted first, so
    // that a join too large to hold is refused before its rows are laid out.
    std::vector<std::uint32_t> met(outer, kNone);
    // Counted in 64 bits: a 32-bit build's size_t would wrap past the limit below.
    std::uint64_t pairs = 0;
    for (std::size_t s = 0; s < outer; ++s) {
        std::uint64_t* slot = index.slots.find(probes[s], [&](std::size_t row) {
            for (std::size_t k = 0; k < mine.size(); ++k) {
                if (mine[k]->get(row) != theirs[k]->get(s)) return false;
            }
            return true;
        });
        if (*slot == 0) continue;
        std::size_t head = slottable::position(*slot);
        met[s] = static_cast<std::uint32_t>(head);
        pairs += index.length[head];
    }
    if (pairs > maxrows()) {
        queryerror(diagid::too_many_rows, site.head, {std::to_string(maxrows())}).raise();
    }
    // Its size is known now: memory that runs out laying out its rows names it.
    sizedbuild(pairs, columnum_, [&] {
        rowmap firstrows, secondrows;
        firstrows.reserve(pairs);
        secondrows.reserve(pairs);
        for (std::size_t s = 0; s < outer; ++s) {
            for (std::uint32_t f = met[s]; f != kNone; f = index.next[f]) {
                firstrows.push_back(f);
                secondrows.push_back(static_cast<std::uint32_t>(s));
            }
        }
        takerows(thinfirst, firstrows);
        takerows(thinsecond, secondrows);
    });
    sortcolumns();
    distinct_ = true;
}

// Appends the columns of `side` seen through `rows`: row i of this table is row rows[i] of
// `side`. Columns that shared a row map share the new one.
void datatable::takerows(const datatable& side, const rowmap& rows) {
    mapcache<const rowmap*> built;
    for (const column& col : side.columns()) {
        const rowmap* old = col.rows().get();
        auto mapped = built.get(old, [&] {
            auto through = std::make_shared<rowmap>(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                (*through)[i] = old ? (*old)[rows[i]] : rows[i];
            }
            return through;
        });
        columns_.emplace_back(col, std::move(mapped));
    }
}

}  // namespace relquery
