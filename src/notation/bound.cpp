// The binder: the resolver's names, then each statement the query uses worked out in file
// order, the sugar words' plans in the order the expansion writes them.
#include "notation/bound.h"

#include <functional>
#include <string_view>
#include <utility>

#include "notation/resolver.h"

namespace relquery {

namespace {

// Fills one boundnode for each node of the file, under the same index. A first pass copies places
// and name targets, walk() adds tables, command words and plans for the statements in use, and a
// last pass collects the schemas.
class binder {
  public:
    // shapes_ is built from names_.target, so names_ must stay declared before it: members are
    // initialised in declaration order.
    binder(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
           const std::string& path)
        : file_(file), names_(resolve(file, tables)), shapes_(file, tables, names_.target, path) {}

    // Can run only once, as it moves bound_ and the warnings out. The result points at the file
    // instead of copying it, so the file must outlive it.
    boundfile run() {
        bound_.file = &file_;
        bound_.nodes.resize(file_.nodecount());
        for (std::size_t i = 0; i < bound_.nodes.size(); ++i) {
            bound_.nodes[i].where = file_.placeof(static_cast<int>(i));
            bound_.nodes[i].statement = names_.target[i];
        }
        const auto& statements = file_.statements();
        bound_.statements.resize(statements.size());
        for (std::size_t s = 0; s < statements.size(); ++s) {
            bound_.statements[s].needed = names_.needed[s];
            if (!names_.needed[s]) continue;
            walk(statements[s].root);
            shapes_.settle(s);
            bound_.statements[s].schema = shapes_.ofstatement(s);
        }
        for (std::size_t i = 0; i < bound_.nodes.size(); ++i) {
            bound_.nodes[i].schema = shapes_.known(static_cast<int>(i));
        }
        bound_.warnings = std::move(names_.warnings);
        for (diagnostic& warning : shapes_.takewarnings()) {
            bound_.warnings.push_back(std::move(warning));
        }
        // The last statement is the query itself; the test keeps size() - 1 from wrapping round in
        // a file without statements.
        if (!statements.empty()) bound_.failed = shapes_.failureof(statements.size() - 1);
        return std::move(bound_);
    }

  private:
    // The expressions in tables' positions, each sugar word before its operands, as the
    // expansion meets them.
    void walk(int index) {
        const ranode& node = file_.node(index);
        // This reference stays good through the recursion because run() sized the list beforehand
        // and nothing resizes it.
        boundnode& bound = bound_.nodes[static_cast<std::size_t>(index)];
        if (node.shape != ranode::form::call) {
            // A name that is no earlier statement must be an input table; the statement index was
            // already set in run().
            if (bound.statement < 0)
                bound.table = static_cast<int>(shapes_.tableindex(file_.text(node.first)));
            return;
        }
        bound.word = commandnamed(file_.text(node.first));
        switch (bound.word->which) {
            case command::select:
            case command::project:
                // Only the first operand is a table. Conditions and column names are not walked,
                // so their nodes keep a null word.
                return walk(node.args[0]);
            case command::rename:
                // Only the arrow form needs a plan; a header such as S(x,y) already spells out
                // every new name.
                if (file_.node(node.args[1]).shape == ranode::form::arrow) {
                    plan(bound, [&] { bound.renaming = shapes_.renameplan(index); });
                }
                return walk(node.args[0]);
            case command::join:
                plan(bound, [&] { shapes_.checkjoin(index); });
                break;
            case command::natjoin:
                plan(bound, [&] { bound.natural = shapes_.natjoinplan(index); });
                break;
            case command::divide:
                plan(bound, [&] { bound.quotient = shapes_.divideplan(index); });
                break;
            default:
                break;
        }
        walk(node.args[0]);
        walk(node.args[1]);
    }

    // Keeps a failure in the node instead of letting it out, so the walk goes on to the operands
    // and the expander throws it on reaching the word. Exceptions of other types pass through.
    static void plan(boundnode& bound, const std::function<void()>& work) {
        try {
            work();
        } catch (failure& stop) {
            bound.failed = std::move(stop);
        }
    }

    const queryfile& file_;
    resolution names_;
    shapes shapes_;
    boundfile bound_;
};

}  // namespace

boundfile bindfile(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
                   const std::string& path) {
    boundfile bound = binder(file, tables, path).run();
    bound.path = path;
    return bound;
}

}  // namespace relquery
