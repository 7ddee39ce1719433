#include "table/joinedname.h"

namespace relquery {

joinedname::joinedname(std::string_view text)
    : root_(
          std::make_shared<const piece>(piece{std::string(text), nullptr, nullptr, text.size()})) {}

joinedname::joinedname(const joinedname& first, std::string_view separator,
                       const joinedname& second)
    : root_(std::make_shared<const piece>(piece{std::string(separator), first.root_, second.root_,
                                                first.size() + separator.size() + second.size()})) {
}

std::string joinedname::text() const {
    std::string whole;
    spell([&whole](std::string_view part) { whole.append(part); });
    return whole;
}

// The walk of spell(), stopped as soon as enough bytes are there: a long name is never
// walked to its end for a short look at it.
std::string joinedname::prefix(std::size_t most) const {
    std::string start;
    std::vector<std::pair<const piece*, bool>> pending;  // a piece, and whether its text only
    if (root_) pending.emplace_back(root_.get(), false);
    while (!pending.empty() && start.size() < most) {
        auto [at, textonly] = pending.back();
        pending.pop_back();
        if (textonly || (!at->before && !at->after)) {
            start.append(at->text, 0, most - start.size());
            continue;
        }
        if (at->after) pending.emplace_back(at->after.get(), false);
        pending.emplace_back(at, true);
        if (at->before) pending.emplace_back(at->before.get(), false);
    }
    return start;
}

// Frees a chain of pieces that nothing else refers to one by one, instead of through nested
// destructor calls as deep as the chain.
joinedname::piece::~piece() {
    std::vector<std::shared_ptr<const piece>> orphans;
    auto adopt = [&orphans](std::shared_ptr<const piece>& part) {
        if (part && part.use_count() == 1) orphans.push_back(std::move(part));
    };
    adopt(before);
    adopt(after);
    while (!orphans.empty()) {
        std::shared_ptr<const piece> last = std::move(orphans.back());
        orphans.pop_back();
        auto* open = const_cast<piece*>(last.get());
        adopt(open->before);
        adopt(open->after);
    }
}

}  // namespace relquery
