// Table blocks read as a run reads them, written back as input files.
#include "check/database.h"

#include "io/linereader.h"

namespace relquery {

testdatabase::testdatabase(std::string_view input) {
    linereader in(input);
    std::string_view line;
    in.next(line);  // the query line, which the check replaces
    bool open = false;
    while (in.next(line)) {
        // An empty line gives npos as well, so it counts as blank; a line holding just a tab does
        // not.
        bool blank = line.find_first_not_of(' ') == std::string_view::npos;
        if (open && !blank) {
            blocks_.back().rows.emplace_back(line);
        } else if (open) {
            open = false;
        } else if (!blank) {
            // A header with no value lines under it still makes a block, with an empty row list.
            // Further blank lines between blocks change nothing, since none is open by then.
            blocks_.push_back({std::string(line), {}});
            open = true;
        }
    }
}

std::size_t testdatabase::rowcount() const {
    std::size_t count = 0;
    for (const block& each : blocks_) count += each.rows.size();
    return count;
}

std::size_t testdatabase::selection::rowcount() const {
    std::size_t count = 0;
    for (std::size_t b = 0; b < rows.size(); ++b) {
        // Dropping a table clears its block flag and may leave its row flags set, so they must not
        // be counted.
        if (!blocks[b]) continue;
        for (bool kept : rows[b]) count += kept;
    }
    return count;
}

testdatabase::selection testdatabase::everything() const {
    selection all;
    all.blocks.assign(blocks_.size(), true);
    for (const block& each : blocks_) all.rows.emplace_back(each.rows.size(), true);
    return all;
}

std::string testdatabase::render(std::string_view query, const selection& kept) const {
    std::string text(query);
    text += "\n";
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (!kept.blocks[b]) continue;
        // This blank line closes the block before it; without it the next header would be read
        // back as a value line.
        text += "\n";
        text += blocks_[b].header;
        text += "\n";
        for (std::size_t r = 0; r < blocks_[b].rows.size(); ++r) {
            if (!kept.rows[b][r]) continue;
            text += blocks_[b].rows[r];
            text += "\n";
        }
    }
    return text;
}

}  // namespace relquery
