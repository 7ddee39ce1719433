// A test database as its table blocks, from which smaller input files are cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace relquery {

class testdatabase {
  public:
    // Reads the blocks of an input file's text the way a run loads them: after the first
    // line, a header line and its value lines up to a line that is empty or only blanks.
    explicit testdatabase(std::string_view input);

    struct block {
        std::string header;
        std::vector<std::string> rows;
    };
    const std::vector<block>& blocks() const { return blocks_; }
    std::size_t rowcount() const;

    // Which blocks and which of their rows a smaller database keeps.
    struct selection {
        std::vector<bool> blocks;
        std::vector<std::vector<bool>> rows;
        std::size_t rowcount() const;
    };
    selection everything() const;

    // The input file of `query` over the selected blocks and rows.
    std::string render(std::string_view query, const selection& kept) const;

  private:
    std::vector<block> blocks_;
};

}  // namespace relquery
