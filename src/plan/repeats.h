// The expressions that stand in a query more than once, word for word: what a query file's
// intersect and divide expand to, and a name used twice. Each is evaluated once and its
// table used at every place it stands.
#pragma once

#include <cstddef>
#include <vector>

#include "query/querytree.h"

namespace relquery {

class repeats {
  public:
    repeats() = default;  // nothing repeats
    explicit repeats(const querytree& tree);

    // The node whose table this node's text gives, the first of its copies; -1 for a node
    // whose text stands once, for conditions and for table names, which cost nothing to
    // look up again.
    int original(const querynode& node) const {
        return sameas_.empty() ? -1 : sameas_[static_cast<std::size_t>(&node - first_)];
    }
    bool any() const { return !sameas_.empty(); }

  private:
    const querynode* first_ = nullptr;
    std::vector<int> sameas_;  // empty when nothing repeats
};

}  // namespace relquery
