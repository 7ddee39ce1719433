// What running out of memory leaves known of the table that was being built.
#pragma once

#include <cstdint>
#include <new>

namespace relquery {

// Memory ran out while a table of known size was being built: its rows and columns, so that
// the message can say how large the table would have been.
struct tabletoolarge : std::bad_alloc {
    tabletoolarge(std::uint64_t count, int width) : rows(count), columns(width) {}
    const char* what() const noexcept override { return "table too large for the memory"; }
    std::uint64_t rows;
    int columns;
};

}  // namespace relquery
