// A hash set of the rows of one table, for thinning and difference in one pass.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "datatable.h"

// Rows are equal when their values are equal position by position in column order. The set
// keeps row positions only; the values are read from the table when hashes agree.
class rowset {
  public:
    // `expected` is how many rows will likely be added: the table is sized for them at once,
    // so it need not grow (and briefly hold two tables) on the way. Its slots come zeroed
    // from calloc, so the pages that no row lands on take no memory.
    rowset(const datatable& table, std::size_t expected) : table_(table) { resize(2 * expected); }

    static std::uint32_t hash(const datatable& table, std::size_t row) {
        std::uint64_t h = 0x243F6A8885A308D3u;
        for (const column& col : table.columns()) h = mix(h ^ hashvalue(col.get(row)));
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    // Adds the row unless an equal row is there already; true when it was added.
    bool insert(std::size_t row) {
        if (2 * (size_ + 1) > capacity_) resize(2 * capacity_);
        std::uint32_t tag = hash(table_, row);
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            std::uint64_t slot = slots_.get()[i];
            if (slot == 0) {
                slots_.get()[i] = (std::uint64_t{tag} << 32) | (row + 1);
                ++size_;
                return true;
            }
            if (slot >> 32 == tag && same(table_, row, slot)) return false;
        }
    }

    // Whether row `row` of `other`, a table with as many columns, equals a row of the set.
    bool contains(const datatable& other, std::size_t row) const {
        if (size_ == 0) return false;
        std::uint32_t tag = hash(other, row);
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            std::uint64_t slot = slots_.get()[i];
            if (slot == 0) return false;
            if (slot >> 32 == tag && same(other, row, slot)) return true;
        }
    }

  private:
    static std::uint64_t mix(std::uint64_t h) {
        h *= 0x9E3779B97F4A7C15u;
        return h ^ (h >> 31);
    }

    static std::uint64_t load(const char* at, std::size_t bytes) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, bytes);
        return word;
    }

    // Eight bytes at a time; the last word overlaps the one before it instead of being
    // padded, and the length goes into the first mix so "a" and "a\0" differ.
    static std::uint64_t hashvalue(std::string_view value) {
        const char* at = value.data();
        std::size_t left = value.size();
        std::uint64_t h = mix(0xC2B2AE3D27D4EB4Fu ^ left);
        if (left >= 8) {
            for (; left > 8; at += 8, left -= 8) h = mix(h ^ load(at, 8));
            return mix(h ^ load(at + left - 8, 8));
        }
        if (left >= 4) return mix(h ^ load(at, 4) ^ (load(at + left - 4, 4) << 32));
        if (left > 0) {
            auto byte = [&](std::size_t i) {
                return std::uint64_t{static_cast<unsigned char>(at[i])};
            };
            return mix(h ^ byte(0) ^ (byte(left / 2) << 8) ^ (byte(left - 1) << 16));
        }
        return h;
    }

    bool same(const datatable& other, std::size_t row, std::uint64_t slot) const {
        std::size_t mine = (slot & 0xFFFFFFFFu) - 1;
        const auto& a = table_.columns();
        const auto& b = other.columns();
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k].get(mine) != b[k].get(row)) return false;
        }
        return true;
    }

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

    const datatable& table_;
    using slots = std::unique_ptr<std::uint64_t, decltype(&std::free)>;
    slots slots_{nullptr, &std::free};
    std::size_t capacity_ = 0;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};
