// Splits an input file, or a text in memory, into lines in one pass over large blocks.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>

namespace relquery {

class linereader {
  public:
    // Reads from an open file, closed at the end when `owned`; a read error ends the run with
    // "Input error!".
    linereader(int fd, bool owned);
    ~linereader();
    linereader(const linereader&) = delete;
    linereader& operator=(const linereader&) = delete;
    // Reads a text held in memory.
    explicit linereader(std::string_view text);

    // The next line, without its line feed and without a carriage return right before it.
    // A last line without a line feed counts too. The view lasts until the next call.
    bool next(std::string_view& line);
    // The number of the line that next() gave last, counting from 1.
    long number() const { return number_; }

  private:
    // Reads more of the file behind what is buffered; false at the end of the file.
    bool fill();
    void grow(std::size_t capacity);

    int fd_ = -1;
    bool owned_ = false;
    // Left uninitialised: a small file touches only the pages it is read into.
    std::unique_ptr<char, decltype(&std::free)> buffer_{nullptr, &std::free};
    std::size_t capacity_ = 0;
    const char* data_ = nullptr;
    std::size_t begin_ = 0;    // start of the line being read
    std::size_t end_ = 0;      // end of the bytes read so far
    std::size_t scanned_ = 0;  // bytes before this hold no line feed of the current line
    bool atend_ = false;
    long number_ = 0;
};

}  // namespace relquery
