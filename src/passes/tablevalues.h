// A table as values, for a program to draw (the browser page): no printed text to split.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace relquery {

class datatable;

struct tablevalues {
    struct columninfo {
        std::string name;
        std::string type;
        bool quoted = false;  // printed between single quotes: the type does not hold "int"
    };
    std::string name;
    std::vector<columninfo> columns;  // in column order
    // Positions in `columns` in declaration order: the order rename and project name them.
    std::vector<std::size_t> declared;
    std::size_t rows = 0;
    std::vector<std::vector<std::string>> values;  // the first rows, at most as many as asked
};

// The table under `name` (the caller's: a name can be megabytes long), its columns and row
// count, and the values of its first `most` rows exactly as they are held.
tablevalues valuesof(const datatable& table, std::string name, std::size_t most);

}  // namespace relquery
