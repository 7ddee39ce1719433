#pragma once

#include <cstddef>

namespace relquery {

// How much one run may ask for. The fuzz target lowers both before its first input, so that
// a short input cannot ask for more memory than the fuzzer allows; every other program keeps
// these values. Set once at start, before any run, and only read after.
struct runlimits {
    // The most rows a table can hold: row positions are 32 bits.
    std::size_t rows = 0xFFFFFFFEu;
    // The longest one-line query a query file may expand to. A statement's name copies its
    // whole expression wherever it is used, so a few lines that use each name twice can ask
    // for more than any memory; a textbook query expands to a few kilobytes.
    std::size_t expansion = std::size_t{8} << 20;
};

inline runlimits activelimits;

}  // namespace relquery
