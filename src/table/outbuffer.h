// Buffered output in large blocks, handed to a sink (a file descriptor or a string).
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace relquery {

class outbuffer {
  public:
    // The sink takes a block of bytes and says whether it was written.
    using sink = std::function<bool(const char*, std::size_t)>;

    // The block is left uninitialised: a small output touches only the pages it writes.
    explicit outbuffer(sink target, std::size_t capacity = 1 << 20)
        : target_(std::move(target)), block_(new char[capacity]), capacity_(capacity) {}

    void put(char c) {
        if (used_ == capacity_) flush();
        block_[used_++] = c;
    }
    void put(std::string_view text) {
        // An empty value may have no storage behind it at all: nothing to copy.
        if (text.empty()) return;
        if (text.size() > capacity_ - used_) {
            flush();
            if (text.size() > capacity_) {
                write(text.data(), text.size());
                return;
            }
        }
        std::memcpy(block_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    // Writes `text` after the buffered bytes, handing it to the sink as it is instead of
    // copying it into the block: for large pieces already put together elsewhere.
    void putwhole(std::string_view text) {
        if (text.empty()) return;
        flush();
        write(text.data(), text.size());
    }
    // Hands the buffered bytes to `other`, after the bytes it holds, without copying them
    // into its block; this block is then empty.
    void passto(outbuffer& other) {
        other.putwhole(std::string_view(block_.get(), used_));
        used_ = 0;
    }
    // Room for `size` more bytes at the end of the block, or nullptr when `size` is more
    // than a whole block. advance() then counts the bytes written there.
    char* room(std::size_t size) {
        if (size > capacity_ - used_) {
            flush();
            if (size > capacity_) return nullptr;
        }
        return block_.get() + used_;
    }
    void advance(std::size_t size) { used_ += size; }

    // Hands the buffered bytes to the sink; false once any write has failed.
    bool flush() {
        if (used_ > 0) write(block_.get(), used_);
        used_ = 0;
        return good_;
    }
    bool good() const { return good_; }

  private:
    void write(const char* bytes, std::size_t size) {
        if (good_ && !target_(bytes, size)) good_ = false;
    }

    sink target_;
    std::unique_ptr<char[]> block_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool good_ = true;
};

}  // namespace relquery
