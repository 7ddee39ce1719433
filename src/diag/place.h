// Where something stands in the input: the one place type of diagnostics, query pieces and
// evaluation steps.
#pragma once

#include <cstddef>
#include <string_view>

namespace relquery {

// LINE is 1 for the query line, else the input file's line; COLUMN counts bytes from 1;
// LENGTH is the piece's size in bytes. A place with line 0 is nowhere.
struct place {
    long line = 0;
    long column = 0;
    std::size_t length = 0;

    bool known() const { return line > 0; }
};

// A piece of a line of the input: its text, a view into that line, and where it stands.
// Places of smaller pieces inside it are worked out from their views.
struct piece {
    std::string_view text;
    place where;

    // The place of `part`, a view into this piece's text; nowhere when it lies outside.
    place placeof(std::string_view part) const {
        if (!where.known() || !part.data() || part.data() < text.data() ||
            part.data() + part.size() > text.data() + text.size()) {
            return {};
        }
        return {where.line, where.column + (part.data() - text.data()), part.size()};
    }
    // The piece `part` of this piece, with its place.
    piece sub(std::string_view part) const { return {part, placeof(part)}; }
};

}  // namespace relquery
