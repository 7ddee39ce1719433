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

// The innermost region holding the piece: the last region opened at or before its start, or
// the first of that region's enclosing regions that holds the whole piece. A piece that is a
// whole statement name's use stays at the use; one inside it is followed into the fragment
// of that statement.
sourcemap::traced sourcemap::trace(std::size_t offset, std::size_t length) const {
    traced result;
    std::vector<const region*> uses;  // the names it was used through, outermost first
    int current = query_;
    while (current >= 0) {
        const std::vector<region>& regions = fragments_[static_cast<std::size_t>(current)].regions;
        auto after = std::upper_bound(
            regions.begin(), regions.end(), offset,
            [](std::size_t at, const region& candidate) { return at < candidate.begin; });
        int index = static_cast<int>(after - regions.begin()) - 1;
        while (index >= 0) {
            const region& candidate = regions[static_cast<std::size_t>(index)];
            if (candidate.begin <= offset && offset + length <= candidate.end) break;
            index = candidate.parent;
        }
        if (index < 0) break;
        const region& found = regions[static_cast<std::size_t>(index)];
        bool whole = offset == found.begin && offset + length == found.end;
        if (found.link >= 0 && !whole) {
            uses.push_back(&found);
            offset -= found.begin;
            current = found.link;
            continue;
        }
        result.where = found.where;
        if (found.verbatim) {
            std::size_t into = offset - found.begin;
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
    // The uses nearest the piece first; a long chain of names is cut short.
    constexpr std::size_t kUsesNoted = 3;
    for (std::size_t k = 0; k < uses.size() && k < kUsesNoted; ++k) {
        const region& use = *uses[uses.size() - 1 - k];
        const std::string& name = fragments_[static_cast<std::size_t>(use.link)].name;
        result.notes.push_back(note("in " + quoted(name) + ", used at " + position(use.where)));
    }
    if (uses.size() > kUsesNoted) {
        std::size_t more = uses.size() - kUsesNoted;
        result.notes.push_back(note("and so on through " + std::to_string(more) +
                                    (more == 1 ? " more name" : " more names") +
                                    ", out to the query at " + position(uses.front()->where)));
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
