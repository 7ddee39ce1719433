// Buffered output in large blocks, handed to a sink (a file descriptor or a string).
#pragma once

#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

class outbuffer {
  public:
    // The sink takes a block of bytes and says whether it was written.
    using sink = std::function<bool(const char*, std::size_t)>;

    explicit outbuffer(sink target, std::size_t capacity = 1 << 20)
        : target_(std::move(target)), block_(capacity) {}

    void put(char c) {
        if (used_ == block_.size()) flush();
        block_[used_++] = c;
    }
    void put(std::string_view text) {
        // An empty value may have no storage behind it at all: nothing to copy.
        if (text.empty()) return;
        if (text.size() > block_.size() - used_) {
            flush();
            if (text.size() > block_.size()) {
                write(text.data(), text.size());
                return;
            }
        }
        std::memcpy(block_.data() + used_, text.data(), text.size());
        used_ += text.size();
    }
    // Room for `size` more bytes at the end of the block, or nullptr when `size` is more
    // than a whole block. advance() then counts the bytes written there.
    char* room(std::size_t size) {
        if (size > block_.size() - used_) {
            flush();
            if (size > block_.size()) return nullptr;
        }
        return block_.data() + used_;
    }
    void advance(std::size_t size) { used_ += size; }

    // Hands the buffered bytes to the sink; false once any write has failed.
    bool flush() {
        if (used_ > 0) write(block_.data(), used_);
        used_ = 0;
        return good_;
    }
    bool good() const { return good_; }

  private:
    void write(const char* bytes, std::size_t size) {
        if (good_ && !target_(bytes, size)) good_ = false;
    }

    sink target_;
    std::vector<char> block_;
    std::size_t used_ = 0;
    bool good_ = true;
};
