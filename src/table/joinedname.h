// Table names. Union, difference and product name their result after both operands, so a
// deep query would copy ever longer names at every level; a joined name instead refers to
// its parts and is spelled out only when it is printed or reported.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace relquery {

class joinedname {
  public:
    joinedname() = default;
    explicit joinedname(std::string_view text);
    // first + separator + second, sharing both parts.
    joinedname(const joinedname& first, std::string_view separator, const joinedname& second);

    // The number of bytes of the whole name, counted without spelling it out.
    std::size_t size() const { return root_ ? root_->size : 0; }
    // The whole name as one text.
    std::string text() const;
    // The first `most` bytes of the name (all of it when shorter), spelling no further.
    std::string prefix(std::size_t most) const;
    // Hands the pieces of the name to `sink` in order, without building the whole text.
    template <typename Sink>
    void spell(Sink&& sink) const;

  private:
    // A plain name is a piece with text only; a joined one is before + text + after.
    struct piece {
        std::string text;
        std::shared_ptr<const piece> before, after;
        std::size_t size;  // of the whole name this piece spells
        ~piece();
    };
    std::shared_ptr<const piece> root_;
};

// Walks the pieces with a stack of its own: a chain of thousands of joins is as deep as the
// query that built it.
template <typename Sink>
void joinedname::spell(Sink&& sink) const {
    struct step {
        const piece* at;
        bool textonly;
    };
    std::vector<step> pending;
    if (root_) pending.push_back({root_.get(), false});
    while (!pending.empty()) {
        step next = pending.back();
        pending.pop_back();
        if (next.textonly || (!next.at->before && !next.at->after)) {
            sink(std::string_view(next.at->text));
            continue;
        }
        if (next.at->after) pending.push_back({next.at->after.get(), false});
        pending.push_back({next.at, true});
        if (next.at->before) pending.push_back({next.at->before.get(), false});
    }
}

}  // namespace relquery
