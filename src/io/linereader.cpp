/*
 * Hands out lines as views into one buffer instead of copying them. next() looks for a line feed
 * from scanned_ on; when none is left, fill() shifts the unfinished line to the front and reads
 * more behind it. A text in memory starts with atend_ set, so fill() never runs and no buffer is
 * allocated.
 */
#include "io/linereader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "diag/errors.h"

namespace relquery {

linereader::linereader(int fd, bool owned) : fd_(fd), owned_(owned) {
    grow(1 << 20);
}

linereader::~linereader() {
    if (owned_) ::close(fd_);
}

linereader::linereader(std::string_view text)
    : data_(text.data()), end_(text.size()), atend_(true) {}

bool linereader::next(std::string_view& line) {
    while (true) {
        const void* found =
            scanned_ < end_ ? std::memchr(data_ + scanned_, '\n', end_ - scanned_) : nullptr;
        if (found) {
            std::size_t feed = static_cast<std::size_t>(static_cast<const char*>(found) - data_);
            // The test against begin_ keeps an empty line from looking before its own start. With
            // "a\r\n" at 0, feed is 2 and stop is 1.
            std::size_t stop = feed > begin_ && data_[feed - 1] == '\r' ? feed - 1 : feed;
            line = std::string_view(data_ + begin_, stop - begin_);
            begin_ = scanned_ = feed + 1;
            ++number_;
            return true;
        }
        scanned_ = end_;
        if (atend_ || !fill()) {
            if (begin_ == end_) return false;
            line = std::string_view(data_ + begin_, end_ - begin_);
            begin_ = scanned_ = end_;
            ++number_;
            return true;
        }
    }
}

void linereader::grow(std::size_t capacity) {
    char* moved = static_cast<char*>(std::realloc(buffer_.get(), capacity));
    if (!moved) throw std::bad_alloc();
    // realloc has already freed or reused the old block, so reset() must not free it again.
    buffer_.release();
    buffer_.reset(moved);
    capacity_ = capacity;
    data_ = moved;
}

// Keeps the unfinished line at the front of the buffer and reads behind it; a line longer
// than the buffer doubles it.
bool linereader::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ -= begin_;
        begin_ = 0;
    }
    // Still full after the move: without growing, read() would be asked for 0 bytes and its 0
    // taken for the end of the file.
    if (end_ == capacity_) grow(capacity_ * 2);
    while (true) {
        ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            atend_ = true;
            return false;
        }
        if (errno != EINTR) failsystem(kInputError, "cannot read the input file", errno);
    }
}

}  // namespace relquery
