// Repeated expressions are found by a hash of each node's text, built from its children's
// hashes so that the whole tree costs one pass over the query, and confirmed by comparing
// the texts of the nodes whose hashes agree.
#include "plan/repeats.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "table/rowset.h"

namespace relquery {

namespace {

// What a node is read as goes into its hash with its text: the same text read at another
// depth may be cut short there, and must not count as the same expression.
std::uint64_t nodehash(const querytree& tree, const querynode& node,
                       const std::vector<std::uint64_t>& hashes) {
    std::uint64_t h = rowhash::mix(rowhash::kStart ^ static_cast<std::uint64_t>(node.kind));
    std::uint32_t at = node.text.offset;
    std::uint32_t end = node.text.offset + node.text.length;
    int children[2] = {node.child[0], node.child[1]};
    if (children[0] >= 0 && children[1] >= 0 &&
        tree.nodes()[static_cast<std::size_t>(children[1])].text.offset <
            tree.nodes()[static_cast<std::size_t>(children[0])].text.offset) {
        std::swap(children[0], children[1]);
    }
    for (int child : children) {
        if (child < 0) continue;
        const querynode& inner = tree.nodes()[static_cast<std::size_t>(child)];
        h = rowhash::add(h, tree.text({at, inner.text.offset - at}));
        h = rowhash::mix(h ^ hashes[static_cast<std::size_t>(child)]);
        at = inner.text.offset + inner.text.length;
    }
    return rowhash::add(h, tree.text({at, end - at}));
}

bool cached(const querynode& node) {
    return !iscondition(node.kind) && node.kind != nodekind::table &&
           node.kind != nodekind::toodeep && node.kind != nodekind::notacondition;
}

}  // namespace

repeats::repeats(const querytree& tree) {
    const std::vector<querynode>& nodes = tree.nodes();
    if (nodes.empty()) return;
    // Every node comes after its parent, so walking backwards meets children first.
    std::vector<std::uint64_t> hashes(nodes.size());
    for (std::size_t i = nodes.size(); i-- > 0;) hashes[i] = nodehash(tree, nodes[i], hashes);
    std::vector<int> sameas(nodes.size(), -1);
    std::unordered_map<std::uint64_t, std::vector<int>> seen;
    bool found = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!cached(nodes[i])) continue;
        std::string_view text = tree.text(nodes[i].text);
        std::vector<int>& alike = seen[hashes[i]];
        for (int other : alike) {
            if (tree.text(nodes[static_cast<std::size_t>(other)].text) == text) {
                sameas[i] = other;
                sameas[static_cast<std::size_t>(other)] = other;
                found = true;
                break;
            }
        }
        if (sameas[i] < 0) alike.push_back(static_cast<int>(i));
    }
    if (!found) return;
    first_ = nodes.data();
    sameas_ = std::move(sameas);
}

}  // namespace relquery
