// Row hashes, and hash sets of rows for thinning, difference and chains of unions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace relquery {

// Row positions are 32 bits, and so are row hashes.
using rowhashes = std::vector<std::uint32_t>;

// How work over many rows is shared out. Every table carries the tuning it was loaded with
// and passes it on to the tables built from it; tests lower both values to run the threaded
// and grouped paths on small tables.
struct rowtuning {
    // Work over rows runs on two threads from this many rows on, and on the calling thread
    // below it: a small input gains nothing from a thread but its start-up time.
    std::size_t twothreadsfrom = std::size_t{1} << 16;
    // Rows are grouped by hash so that each group's table, two slots a row, fits the caches.
    std::size_t rowspergroup = std::size_t{1} << 15;
};

// Runs work(begin, end) over [0, count): in two halves on two threads when `threaded`, on
// the calling thread otherwise. An exception on either thread is thrown here once both have
// ended. Without a second thread to be had, one thread does it all.
template <typename Work>
void inhalves(std::size_t count, bool threaded, Work work) {
    if (!threaded || count < 2) {
        work(std::size_t{0}, count);
        return;
    }
    std::size_t half = count / 2;
    std::exception_ptr failed;
    std::thread other;
    try {
        other = std::thread([&work, &failed, half, count] {
            try {
                work(half, count);
            } catch (...) {
                failed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        work(std::size_t{0}, count);
        return;
    }
    try {
        work(std::size_t{0}, half);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failed) std::rethrow_exception(failed);
}

// Work over rows: on two threads for large tables only.
template <typename Work>
void splitrows(std::size_t count, const rowtuning& tuning, Work work) {
    inhalves(count, count >= tuning.twothreadsfrom, work);
}

// The hash of a row mixes the hashes of its values in column order, so it can be computed
// column by column over all rows at once: start(), then add() for each value, then finish().
namespace rowhash {

inline std::uint64_t mix(std::uint64_t h) {
    h *= 0x9E3779B97F4A7C15u;
    return h ^ (h >> 31);
}

inline std::uint64_t load(const char* at, std::size_t bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, bytes);
    return word;
}

// Eight bytes at a time; the last word overlaps the one before it instead of being padded,
// and the length goes into the first mix so "a" and "a\0" differ.
inline std::uint64_t value(std::string_view text) {
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t h = mix(0xC2B2AE3D27D4EB4Fu ^ left);
    if (left >= 8) {
        for (; left > 8; at += 8, left -= 8) h = mix(h ^ load(at, 8));
        return mix(h ^ load(at + left - 8, 8));
    }
    if (left >= 4) return mix(h ^ load(at, 4) ^ (load(at + left - 4, 4) << 32));
    if (left > 0) {
        auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
        return mix(h ^ byte(0) ^ (byte(left / 2) << 8) ^ (byte(left - 1) << 16));
    }
    return h;
}

constexpr std::uint64_t kStart = 0x243F6A8885A308D3u;
inline std::uint64_t add(std::uint64_t h, std::string_view text) {
    return mix(h ^ value(text));
}
inline std::uint32_t finish(std::uint64_t h) {
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace rowhash

// Open addressing over 64-bit slots: a row's 32-bit hash above its position + 1, so 0 is
// an empty slot. The table keeps at most half its slots in use. Its slots come zeroed from
// calloc, so the pages that no row lands on take no memory.
class slottable {
  public:
    explicit slottable(std::size_t expected = 0) { resize(2 * expected); }

    // The slot of a row whose hash is `hash` and that `same(position)` says is equal, or
    // the empty slot where such a row would go. Call makeroom() first when it may be filled.
    template <typename Same>
    std::uint64_t* find(std::uint32_t hash, Same same) {
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            std::uint64_t& slot = slots_.get()[i];
            if (slot == 0 || (slot >> 32 == hash && same(position(slot)))) return &slot;
        }
    }
    void makeroom() {
        if (2 * (size_ + 1) > capacity_) resize(2 * capacity_);
    }
    void fill(std::uint64_t* slot, std::uint32_t hash, std::size_t row) {
        if (*slot == 0) ++size_;
        *slot = (std::uint64_t{hash} << 32) | (row + 1);
    }
    static std::size_t position(std::uint64_t slot) { return (slot & 0xFFFFFFFFu) - 1; }

  private:
    // Rehashes into at least `wanted` slots, a power of two.
    void resize(std::size_t wanted) {
        std::size_t capacity = 16;
        while (capacity < wanted) capacity *= 2;
        auto* fresh = static_cast<std::uint64_t*>(std::calloc(capacity, sizeof(std::uint64_t)));
        if (!fresh) throw std::bad_alloc();
        slots old(fresh, &std::free);
        old.swap(slots_);
        std::size_t oldcapacity = capacity_;
        capacity_ = capacity;
        mask_ = capacity - 1;
        for (std::size_t j = 0; j < oldcapacity; ++j) {
            std::uint64_t slot = old.get()[j];
            if (slot == 0) continue;
            std::size_t i = (slot >> 32) & mask_;
            while (slots_.get()[i] != 0) i = (i + 1) & mask_;
            slots_.get()[i] = slot;
        }
    }

    using slots = std::unique_ptr<std::uint64_t, decltype(&std::free)>;
    slots slots_{nullptr, &std::free};
    std::size_t capacity_ = 0;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

// Rows grouped by the top bits of their hashes, each group in row order. Equal rows have
// equal hashes, so they always meet in the same group, and a group's table is small
// enough to stay in the caches while it is built and probed.
class hashgroups {
  public:
    // Enough groups for `rows` rows that each holds about `rowspergroup` rows.
    static int bitsfor(std::size_t rows, const rowtuning& tuning) {
        int bits = 0;
        while (bits < 16 && (rows >> bits) > tuning.rowspergroup) ++bits;
        return bits;
    }

    hashgroups(const rowhashes& hashes, int bits) : starts_((std::size_t{1} << bits) + 1) {
        auto group = [bits](std::uint32_t hash) {
            return bits == 0 ? 0 : static_cast<std::size_t>(hash >> (32 - bits));
        };
        for (std::uint32_t hash : hashes) ++starts_[group(hash) + 1];
        for (std::size_t g = 1; g < starts_.size(); ++g) starts_[g] += starts_[g - 1];
        rows_.resize(hashes.size());
        std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
        for (std::size_t r = 0; r < hashes.size(); ++r) {
            rows_[next[group(hashes[r])]++] = static_cast<std::uint32_t>(r);
        }
    }

    std::size_t count() const { return starts_.size() - 1; }
    const std::uint32_t* begin(std::size_t g) const { return rows_.data() + starts_[g]; }
    const std::uint32_t* end(std::size_t g) const { return rows_.data() + starts_[g + 1]; }
    std::size_t size(std::size_t g) const { return starts_[g + 1] - starts_[g]; }

  private:
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> rows_;
};

// Runs work(group) for every group, the groups shared out between two threads when there
// are many rows.
template <typename Work>
void eachgroup(std::size_t groups, std::size_t rows, const rowtuning& tuning, Work work) {
    inhalves(groups, rows >= tuning.twothreadsfrom, [&work](std::size_t from, std::size_t to) {
        for (std::size_t g = from; g < to; ++g) work(g);
    });
}

// Marks with 1 the first of every set of equal rows among rows 0 ... hashes.size() - 1, where
// same(i, j) tells whether rows i and j are equal. Groups are thinned on their own, each in
// row order, so the first copy is the one kept however the groups are shared out.
template <typename Same>
std::vector<std::uint8_t> firstcopies(const rowhashes& hashes, const rowtuning& tuning, Same same) {
    hashgroups groups(hashes, hashgroups::bitsfor(hashes.size(), tuning));
    std::vector<std::uint8_t> first(hashes.size());
    eachgroup(groups.count(), hashes.size(), tuning, [&](std::size_t g) {
        slottable seen(groups.size(g));
        for (const std::uint32_t* i = groups.begin(g); i != groups.end(g); ++i) {
            std::uint64_t* slot = seen.find(hashes[*i], [&](std::size_t j) { return same(*i, j); });
            if (*slot == 0) {
                seen.fill(slot, hashes[*i], *i);
                first[*i] = 1;
            }
        }
    });
    return first;
}

}  // namespace relquery
