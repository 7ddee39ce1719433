#include "joinedname.h"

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
