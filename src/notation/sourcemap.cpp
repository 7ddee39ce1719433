// The map from the one-line query back to the query file.
#include "notation/sourcemap.h"

#include <algorithm>
#include <utility>

#include "diag/errors.h"

namespace relquery {

void sourcemap::startfragment(std::string_view name) {
    fragments_.emplace_back().name = name;
}

void sourcemap::open(const place& where, bool verbatim, int madeby, int sugar) {
    fragment& building = fragments_.back();
    region added;
    added.begin = added.end = building.size;
    added.parent = building.open.empty() ? -1 : building.open.back();
    added.origin = madeby;
    added.sugar = sugar;
    added.verbatim = verbatim;
    added.where = where;
    building.regions.push_back(added);
    building.open.push_back(static_cast<int>(building.regions.size()) - 1);
}

void sourcemap::close() {
    fragment& building = fragments_.back();
    building.regions[static_cast<std::size_t>(building.open.back())].end = building.size;
    building.open.pop_back();
}

// The fragment's own text grows only at its end, so text put after text extends one part.
void sourcemap::put(std::string_view text) {
    if (text.empty()) return;
    fragment& building = fragments_.back();
    if (!building.parts.empty() && building.parts.back().link < 0) {
        building.parts.back().size += text.size();
    } else {
        building.parts.push_back({building.text.size(), text.size(), -1});
    }
    building.text.append(text);
    building.size += text.size();
}

void sourcemap::link(int statement, const place& where) {
    std::size_t linked = size(statement);
    fragment& building = fragments_.back();
    region used;
    used.begin = building.size;
    used.end = building.size + linked;
    used.parent = building.open.empty() ? -1 : building.open.back();
    used.link = statement;
    used.where = where;
    building.regions.push_back(used);
    building.parts.push_back({0, linked, statement});
    building.size += linked;
}

int sourcemap::addorigin(std::string_view word, const place& where) {
    origins_.push_back({std::string(word), where});
    return static_cast<int>(origins_.size()) - 1;
}

// Walked with a stack of its own: a chain of statements, each using the one before, may be
// as long as the file.
std::string sourcemap::finish(int statement) {
    query_ = statement;
    std::string line;
    line.reserve(size(statement));
    struct at {
        int fragment;
        std::size_t part;
    };
    std::vector<at> pending = {{statement, 0}};
    while (!pending.empty()) {
        const fragment& walked = fragments_[static_cast<std::size_t>(pending.back().fragment)];
        if (pending.back().part == walked.parts.size()) {
            pending.pop_back();
            continue;
        }
        const part& next = walked.parts[pending.back().part++];
        if (next.link >= 0) {
            pending.push_back({next.link, 0});
        } else {
            line.append(walked.text, next.from, next.size);
        }
    }
    return line;
}

// Walked with a stack of its own, like finish(): each linked fragment is entered where its
// use stands, after the use itself.
std::vector<sourcemap::span> sourcemap::spans() const {
    std::vector<span> found;
    struct at {
        int fragment;
        std::size_t region;
        std::size_t base;
    };
    std::vector<at> pending = {{query_, 0, 0}};
    while (!pending.empty()) {
        at& walking = pending.back();
        const fragment& walked = fragments_[static_cast<std::size_t>(walking.fragment)];
        if (walking.region == walked.regions.size()) {
            pending.pop_back();
            continue;
        }
        const region& next = walked.regions[walking.region++];
        std::size_t offset = walking.base + next.begin;
        if (next.sugar >= 0) found.push_back({offset, next.end - next.begin, -1, next.sugar});
        if (next.link >= 0) {
            found.push_back({offset, next.end - next.begin, next.link, -1});
            pending.push_back({next.link, 0, offset});
        }
    }
    return found;
}

// How far down the last trace's path a trace of the piece may start: the deepest fragment
// on it that holds the piece, where every use above was followed into its fragment. The
// fragments on the path nest, so the ones that hold a piece are the first few. A use that is
// the piece exactly is not followed: a trace starts in the fragment that holds that use.
std::size_t sourcemap::resumefrom(std::size_t offset, std::size_t length) const {
    // An empty piece where a use ends may belong to what follows the use: it is left to the
    // fragment above to say.
    auto holds = [&](const level& at) {
        std::size_t end = at.base + size(at.fragment);
        return at.base <= offset && (length == 0 ? offset < end : offset + length <= end);
    };
    auto whole = [&](const level& at) { return at.base == offset && size(at.fragment) == length; };
    // The query's own fragment holds every piece of it.
    std::size_t deepest = static_cast<std::size_t>(
        std::partition_point(descent_.begin() + 1, descent_.end(), holds) - descent_.begin() - 1);
    if (deepest == 0 || !whole(descent_[deepest])) return deepest;
    // The uses that are the piece exactly are the last ones that hold it.
    auto first = std::partition_point(descent_.begin() + 1, descent_.begin() + deepest + 1,
                                      [&](const level& at) { return !whole(at); });
    return static_cast<std::size_t>(first - descent_.begin()) - 1;
}

// The innermost region holding the piece: the last region opened at or before its start, or
// the first of that region's enclosing regions that holds the whole piece. A piece that is a
// whole statement name's use stays at the use; one inside it is followed into the fragment
// of that statement.
sourcemap::traced sourcemap::trace(std::size_t offset, std::size_t length) const {
    traced result;
    if (query_ < 0) return result;
    if (descent_.empty() || descent_.front().fragment != query_) descent_ = {{query_, 0, nullptr}};
    descent_.resize(resumefrom(offset, length) + 1);
    while (true) {
        const level& at = descent_.back();
        const std::vector<region>& regions =
            fragments_[static_cast<std::size_t>(at.fragment)].regions;
        std::size_t inside = offset - at.base;
        auto after = std::upper_bound(
            regions.begin(), regions.end(), inside,
            [](std::size_t start, const region& candidate) { return start < candidate.begin; });
        int index = static_cast<int>(after - regions.begin()) - 1;
        while (index >= 0) {
            const region& candidate = regions[static_cast<std::size_t>(index)];
            if (candidate.begin <= inside && inside + length <= candidate.end) break;
            index = candidate.parent;
        }
        if (index < 0) break;
        const region& found = regions[static_cast<std::size_t>(index)];
        bool whole = inside == found.begin && inside + length == found.end;
        if (found.link >= 0 && !whole) {
            descent_.push_back({found.link, at.base + found.begin, &found});
            continue;
        }
        result.where = found.where;
        if (found.verbatim) {
            std::size_t into = inside - found.begin;
            result.where.column += static_cast<long>(into);
            result.where.length = std::min(length, found.where.length - into);
        }
        if (found.origin >= 0) {
            const origin& made = origins_[static_cast<std::size_t>(found.origin)];
            result.notes.push_back(
                note("in the " + made.word + " expanded from " + position(made.where)));
        }
        break;
    }
    // The names it was used through: the uses nearest the piece first, a long chain of them
    // cut short.
    constexpr std::size_t kUsesNoted = 3;
    std::size_t uses = descent_.size() - 1;
    for (std::size_t k = 0; k < uses && k < kUsesNoted; ++k) {
        const region& use = *descent_[uses - k].through;
        const std::string& name = fragments_[static_cast<std::size_t>(use.link)].name;
        result.notes.push_back(note("in " + quoted(name) + ", used at " + position(use.where)));
    }
    if (uses > kUsesNoted) {
        std::size_t more = uses - kUsesNoted;
        result.notes.push_back(note("and so on through " + std::to_string(more) +
                                    (more == 1 ? " more name" : " more names") +
                                    ", out to the query at " +
                                    position(descent_[1].through->where)));
    }
    return result;
}

place sourcemap::mapped(const place& online) const {
    if (online.line != 1) return online;
    return trace(static_cast<std::size_t>(online.column - 1), online.length).where;
}

void sourcemap::remap(diagnostic& what) const {
    for (diagnostic& hint : what.notes) hint.where = mapped(hint.where);
    if (what.where.line != 1) return;
    traced found = trace(static_cast<std::size_t>(what.where.column - 1), what.where.length);
    what.where = found.where;
    for (diagnostic& hint : found.notes) what.notes.push_back(std::move(hint));
}

diagnostic sourcemap::note(std::string message) const {
    diagnostic hint;
    hint.level = severity::note;
    hint.message = std::move(message);
    return hint;
}

std::string sourcemap::position(const place& where) const {
    return path_ + ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
}

}  // namespace relquery
