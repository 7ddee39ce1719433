// What running out of memory leaves known of the table that was being built.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

namespace relquery {

// Memory ran out while a table of known size was being built: its rows and columns, so that
// the message can say how large the table would have been. `thinning`: the table was whole,
// and its repeated rows were being found.
struct tabletoolarge : std::bad_alloc {
    tabletoolarge(std::uint64_t count, int width, bool repeats = false)
        : rows(count), columns(width), thinning(repeats) {}
    const char* what() const noexcept override { return "table too large for the memory"; }
    std::uint64_t rows;
    int columns;
    bool thinning;
};

// Runs `build`, which makes a table whose size is known before its rows are laid out: memory
// that runs out meanwhile (or a vector longer than this build's address space can hold) is
// told with that size. A table too large met inside keeps its own size, which is nearer to
// where the memory ran out.
template <typename Build>
void sizedbuild(std::uint64_t rows, int columns, Build&& build, bool thinning = false) {
    try {
        build();
    } catch (const tabletoolarge&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw tabletoolarge(rows, columns, thinning);
    } catch (const std::length_error&) {
        throw tabletoolarge(rows, columns, thinning);
    }
}

}  // namespace relquery
