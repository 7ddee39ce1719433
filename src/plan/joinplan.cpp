// Reading a select's condition for the join it holds.
//
// Why running the condition on the joined rows gives the product's answer: every condition
// keeps the rows its test passes and orders them by what their values are (an OR puts the
// rows its first condition keeps before the others) and then by their place in its input.
// Taking rows away beforehand by a test on their values therefore changes neither which of
// the other rows it keeps nor their order; and the rows a key takes away are rows that the
// whole condition, which applies that key too, would not have kept.
#include "plan/joinplan.h"

namespace relquery {

namespace {

// The conditions joined by AND at the top of `condition`, in the order they are applied:
// AND(a, AND(b, c)) applies a, then b, then c to what a kept.
std::vector<const querynode*> conjuncts(const querytree& tree, const querynode& condition) {
    std::vector<const querynode*> applied, pending{&condition};
    while (!pending.empty()) {
        const querynode* node = pending.back();
        pending.pop_back();
        if (node->kind == nodekind::AND) {
            pending.push_back(tree.child(*node, 1));
            pending.push_back(tree.child(*node, 0));
        } else {
            applied.push_back(node);
        }
    }
    return applied;
}

// Which operand a comparison operand names: 0 for the first, 1 for the second, -1 for a
// constant and -2 for a name of neither (which fails when the condition runs). Operands have
// no column name in common, or the product would have failed.
int sideof(const comparand& operand, const datatable& first, const datatable& second) {
    if (operand.constant) return -1;
    if (first.find(operand.text.text)) return 0;
    if (second.find(operand.text.text)) return 1;
    return -2;
}

}  // namespace

joinplan planjoin(const querytree& tree, const querynode& condition, const datatable& first,
                  const datatable& second) {
    joinplan plan;
    std::vector<const querynode*> applied = conjuncts(tree, condition);
    for (const querynode* leaf : applied) {
        if (!iscomparison(leaf->kind)) continue;
        std::array<comparand, 2> operands = tree.compared(*leaf);
        int a = sideof(operands[0], first, second);
        int b = sideof(operands[1], first, second);
        if (a == -2 || b == -2 || (a == -1 && b == -1)) continue;
        if (leaf->kind == nodekind::EQ && a >= 0 && b >= 0 && a != b) {
            const comparand& infirst = a == 0 ? operands[0] : operands[1];
            const comparand& insecond = a == 0 ? operands[1] : operands[0];
            plan.keys.push_back({infirst.text.text, insecond.text.text, leaf});
            if (leaf == applied.front()) plan.leading = true;
        } else {
            bool onsecond = a == 1 || b == 1;
            bool onfirst = a == 0 || b == 0;
            if (onfirst != onsecond) plan.filters.push_back({leaf, onsecond});
        }
    }
    return plan;
}

}  // namespace relquery
