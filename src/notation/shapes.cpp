// The shapes of a query file's expressions, and the plans of its sugar words.
#include "notation/shapes.h"

#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "diag/diagnostics.h"
#include "diag/suggest.h"
#include "notation/commands.h"
#include "query/cutting.h"

namespace relquery {

namespace {

// "A" has 3 columns: a, b, c
std::string columnsof(const datatable& table) {
    const auto& declared = table.declarations();
    std::string text = quoted(table.tablename()) + " has " + std::to_string(declared.size()) +
                       (declared.size() == 1 ? " column: " : " columns: ");
    // Caps the length of a message: a table with 23 columns shows 20 names and then " and 3 more".
    constexpr std::size_t kListed = 20;
    for (std::size_t k = 0; k < declared.size() && k < kListed; ++k) {
        if (k > 0) text += ", ";
        text += visible(shortened(declared[k].second));
    }
    if (declared.size() > kListed) {
        text += " and " + std::to_string(declared.size() - kListed) + " more";
    }
    return text;
}

// The names are views into the table's declarations, in declared order, so the table must outlive
// them. The plans copy them into strings for that reason.
std::vector<std::string_view> declarednames(const datatable& table) {
    std::vector<std::string_view> names;
    for (const auto& [ordinal, name] : table.declarations()) names.push_back(name);
    return names;
}

// A name the expansion writes for the one-line reader to read back: one that holds a
// parenthesis, a quote or a comma, or starts or ends with a blank, would be cut or read
// otherwise.
bool writable(std::string_view name) {
    // A blank inside is allowed: "a b" passes, while " a" does not, because trim shortens it.
    return name.find_first_of("()',") == std::string_view::npos && trim(name) == name;
}

// The header a rename gives, with views into `text`, which holds it.
renameheader headerof(std::string& text, const std::string& name,
                      const std::vector<std::string>& columns, const std::vector<place>& places,
                      const place& where) {
    // Start offsets are noted while the text grows, and views are taken only once it is complete,
    // since an append may move the characters. For S with columns a and b the text is "S(a,b)" and
    // the starts are 2 and 4. Each column needs its own entry in places, and text must outlive the
    // header.
    text = name + "(";
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k > 0) text += ",";
        starts.push_back(text.size());
        text += columns[k];
    }
    text += ")";
    renameheader header;
    std::string_view all(text);
    header.text = {all, where};
    header.name = all.substr(0, name.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        header.columns.push_back({all.substr(starts[k], columns[k].size()), places[k]});
    }
    return header;
}

// Column names as pieces of a list, all placed at `where`.
std::vector<piece> pieces(const std::vector<std::string>& names, const place& where) {
    // The pieces view the strings in names, which must therefore outlive the list.
    std::vector<piece> list;
    for (const std::string& name : names) list.push_back({name, where});
    return list;
}

// The comparison member of a table a condition word calls.
std::shared_ptr<const datatable> compare(nodekind kind, const comparand& first,
                                         const comparand& second, const datatable& source) {
    // The default stands for GTE. AND, OR and NOT do not get here, because condition() handles
    // them itself.
    switch (kind) {
        case nodekind::EQ:
            return source.EQ(first, second);
        case nodekind::NEQ:
            return source.NEQ(first, second);
        case nodekind::LT:
            return source.LT(first, second);
        case nodekind::LTE:
            return source.LTE(first, second);
        case nodekind::GT:
            return source.GT(first, second);
        default:
            return source.GTE(first, second);
    }
}

}  // namespace

// A shape is built with the same table operators that evaluation runs, on tables without rows, so
// mistakes about columns show up without touching data. of() keeps one shape for each node,
// named() one schema for each input table, and settle() a result or a failure for each statement.
// A statement must be settled before any node naming it is asked for, as named() only reads what
// settle() stored. The tree must have passed the resolver, whose checks on words and operand
// counts are not repeated here.
shapes::shapes(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
               const std::vector<int>& target, std::string path)
    : file_(file),
      tables_(tables),
      target_(target),
      path_(std::move(path)),
      nodes_(file.nodecount()),
      inputs_(tables.size()),
      statements_(file.statements().size()),
      failures_(file.statements().size()) {
    // emplace keeps the first table of a repeated name, in line with the resolver's rule for
    // names.
    for (std::size_t i = 0; i < tables.size(); ++i) tablenamed_.emplace(tables[i]->tablename(), i);
}

// While settling_ is set, named() passes on an earlier statement's failure unchanged. Once it is
// cleared, a failure met through a name gains a note on where the statement was used.
void shapes::settle(std::size_t statement) {
    settling_ = true;
    try {
        statements_[statement] = of(file_.statements()[statement].root);
    } catch (failure& stop) {
        // The failure is stored, not thrown, so the caller can go on to settle other statements.
        // It comes up again when a node that names this statement is worked out.
        failures_[statement] = std::move(stop);
    }
    settling_ = false;
}

// join(A, B, c) is select(product(A, B), c): A and B may share no column, and c may name
// only theirs.
void shapes::checkjoin(int index) {
    const ranode& node = file_.node(index);
    // The second operand goes first, as in the product that join stands for, so if both fail the
    // second one's error is reported.
    shaped second = of(node.args[1]);
    shaped first = of(node.args[0]);
    for (const auto& [ordinal, name] : second->declarations()) {
        if (!first->find(name)) continue;
        queryerror(diagid::file_shared_column, node.first.where,
                   {quoted(first->tablename()), quoted(second->tablename()), quoted(name),
                    visible(shortened(name))})
            .note(columnsof(*first), file_.placeof(node.args[0]))
            .note(columnsof(*second), file_.placeof(node.args[1]))
            .raise();
    }
    // Left until the tables are known to share nothing, so a column named in the condition belongs
    // to one of them at most.
    checkjoincondition(node.args[2], *first, *second, node);
}

namespace {

// A list of names as messages show them: "a", "a and b", "a, b and c".
std::string andlist(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // The last separator is " and " and those before it are commas; a single name gets
        // neither.
        if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
        text += visible(shortened(names[k]));
    }
    return text;
}

}  // namespace

// natjoin compares every column the two share; a second shared column (a "name" or a
// "stars" in both) is often one the student did not think of, and it drops rows in silence.
shapes::natural shapes::natjoinplan(int index) {
    // The warning is added here and not in natjoinshape(), so working out a shape stays silent.
    // Each call adds it again, so a plan should be asked for once for each natjoin.
    const ranode& node = file_.node(index);
    shaped second = of(node.args[1]);
    shaped first = of(node.args[0]);
    natural plan = naturalof(index, *first, *second);
    // For A(id, name) and B(id, name, city) the shared columns are id and name, and the note
    // proposes natjoin(A, rename(B, name -> other)), which joins on id alone.
    if (plan.shared.size() > 1) {
        diagnostic warning = aboutplace(
            diagid::natjoin_many_shared, node.first.where,
            {quoted(first->tablename()), quoted(second->tablename()), andlist(plan.shared)});
        warning.notes.push_back(aboutplace(severity::note,
                                           "to join on " + visible(shortened(plan.shared.front())) +
                                               " alone, rename the others on one "
                                               "side first: natjoin(A, rename(B, " +
                                               visible(shortened(plan.shared[1])) + " -> other))",
                                           {}));
        warnings_.push_back(std::move(warning));
    }
    return plan;
}

// divide(A, B) keeps every column of A that B has not. With two or more, a quotient's row
// must pair with all of B under one value of each, which is rarely the question asked.
std::vector<std::string> shapes::divideplan(int index) {
    // Like natjoinplan(), this adds its warning on every call, while divideshape() adds none.
    const ranode& node = file_.node(index);
    shaped first = of(node.args[0]);
    shaped second = of(node.args[1]);
    std::vector<std::string> kept = quotientof(index, *first, *second);
    // For A(student, course, grade) and B(course) the kept columns are student and grade. The note
    // then proposes divide(project(A, student, course), B), which leaves student as the whole
    // quotient.
    if (kept.size() > 1) {
        std::vector<std::string> divisor;
        for (std::string_view name : declarednames(*second)) divisor.emplace_back(name);
        diagnostic warning =
            aboutplace(diagid::divide_wide_quotient, node.first.where,
                       {quoted(first->tablename()), quoted(second->tablename()), andlist(kept)});
        warning.notes.push_back(aboutplace(
            severity::note,
            "to divide by " + andlist(divisor) + " for each " + visible(shortened(kept.front())) +
                ", project A first: divide(project(A, " + visible(shortened(kept.front())) + ", " +
                andlist(divisor) + "), B)",
            {}));
        warnings_.push_back(std::move(warning));
    }
    return kept;
}

// Meant for the arrow form alone, since renamingof() reads every operand after the first as an
// arrow. A header form needs no plan, as it already lists its names.
shapes::renaming shapes::renameplan(int index) {
    return renamingof(index, *of(file_.node(index).args[0]));
}

void shapes::checkjoincondition(int index, const datatable& first, const datatable& second,
                                const ranode& join) {
    // Descends through AND, OR and NOT to the comparisons. The word is looked up without a null
    // test because the resolver has already accepted it as a condition.
    const ranode& node = file_.node(index);
    if (!iscomparison(conditionnamed(file_.text(node.first))->kind)) {
        for (int inner : node.args) checkjoincondition(inner, first, second, join);
        return;
    }
    for (int operand : node.args) {
        const ranode& named = file_.node(operand);
        std::string_view name = file_.text(named.first);
        // Constants pass, and so does a name that either table declares. Anything else would fail
        // in the select over the product, but with less to say about the two tables.
        if (named.shape != ranode::form::name || first.find(name) || second.find(name)) {
            continue;
        }
        std::vector<std::string_view> names = declarednames(first);
        for (std::string_view column : declarednames(second)) names.push_back(column);
        std::vector<std::string> closest = closestnames(name, names);
        queryerror problem(diagid::file_join_column, named.first.where,
                           {quoted(name), quoted(first.tablename()), quoted(second.tablename())});
        problem.note(didyoumean(closest));
        // With no similar name to suggest, the columns of both tables are listed, each at its own
        // operand.
        if (closest.empty()) {
            problem.note(columnsof(first), file_.placeof(join.args[0]));
            problem.note(columnsof(second), file_.placeof(join.args[1]));
        }
        problem.raise();
    }
}

// natjoin(A, B) becomes a product of A with a renamed B, filtered on the shared columns and
// projected. For A(id, x) and B(id, y), shared is id, renamed is id_2, header is id_2, y and kept
// is id, x, y. shared and renamed run in step, so entry k of one belongs to entry k of the other.
shapes::natural shapes::naturalof(int index, const datatable& first, const datatable& second) {
    const ranode& node = file_.node(index);
    natural plan;
    plan.name = second.tablename();
    // Holds the names of both tables, so that a fresh name clashes with neither side of the
    // product.
    std::unordered_set<std::string> taken;
    for (std::string_view name : declarednames(first)) taken.emplace(name);
    for (std::string_view name : declarednames(second)) taken.emplace(name);
    for (std::string_view name : declarednames(second)) {
        if (!first.find(name)) continue;
        plan.shared.emplace_back(name);
        std::string fresh;
        // The loop has no body: its condition builds a candidate and tries to claim it, and stops
        // at the first one not yet taken. If either table already has an id_2, a shared id becomes
        // id_3. The claimed name stays in the set, so two shared columns cannot get the same one.
        for (int k = 2; !taken.emplace(fresh = std::string(name) + "_" + std::to_string(k)).second;
             ++k) {
        }
        plan.renamed.push_back(fresh);
    }
    // Raised before the names are tested for writing, so a natjoin with nothing in common is told
    // that first.
    if (plan.shared.empty()) {
        queryerror(diagid::file_natjoin_nothing_shared, node.first.where,
                   {quoted(first.tablename()), quoted(second.tablename())})
            .note(columnsof(first), file_.placeof(node.args[0]))
            .note(columnsof(second), file_.placeof(node.args[1]))
            .note("without a shared column, every pair of rows is product(A, B)")
            .raise();
    }
    // A rename header names columns by position, so it must list all of B's in declared order,
    // renamed or not. At this point kept gathers only the columns B does not share; A's are put
    // ahead of them below.
    for (std::string_view name : declarednames(second)) {
        std::size_t k = 0;
        while (k < plan.shared.size() && plan.shared[k] != name) ++k;
        plan.header.emplace_back(k < plan.shared.size() ? plan.renamed[k] : name);
        if (k == plan.shared.size()) plan.kept.emplace_back(name);
    }
    std::vector<std::string> kept;
    for (std::string_view name : declarednames(first)) kept.emplace_back(name);
    kept.insert(kept.end(), plan.kept.begin(), plan.kept.end());
    plan.kept = std::move(kept);
    keepable(second, file_.placeof(node.args[1]));
    for (const std::string& name : plan.header) writablecolumn(name, second, node.args[1]);
    // B's columns in this list already passed as part of the header, so a name that fails here is
    // one of A's, and A's operand is the right one to blame.
    for (const std::string& name : plan.kept) writablecolumn(name, first, node.args[0]);
    return plan;
}

// The columns divide(A, B) keeps: A's that B has not. Every column of B must be A's.
std::vector<std::string> shapes::quotientof(int index, const datatable& first,
                                            const datatable& second) {
    const ranode& node = file_.node(index);
    // Stops at the first column of B, in declared order, that A lacks.
    for (std::string_view name : declarednames(second)) {
        if (first.find(name)) continue;
        queryerror(diagid::file_divisor_column, file_.placeof(node.args[1]),
                   {quoted(name), quoted(second.tablename()), quoted(first.tablename())})
            .note(columnsof(first), file_.placeof(node.args[0]))
            .raise();
    }
    std::vector<std::string> kept;
    for (std::string_view name : declarednames(first)) {
        if (!second.find(name)) kept.emplace_back(name);
    }
    // Happens when B has every column of A, which leaves nothing to project on.
    if (kept.empty()) {
        queryerror(diagid::file_empty_quotient, node.first.where,
                   {quoted(first.tablename()), quoted(second.tablename())})
            .raise();
    }
    // Only the kept columns are tested, because they are the ones the two projections of the
    // construction spell out. The order is A's own.
    for (const std::string& name : kept) writablecolumn(name, first, node.args[0]);
    return kept;
}

// The result covers every column of the source by position, beginning with the old names. For A(a,
// b, c) and b -> x, names is a, x, c, and fromfile points to a token only in the middle place.
shapes::renaming shapes::renamingof(int index, const datatable& source) {
    const ranode& node = file_.node(index);
    std::vector<std::string_view> declared = declarednames(source);
    renaming plan;
    plan.name = source.tablename();
    plan.names.assign(declared.begin(), declared.end());
    plan.fromfile.assign(declared.size(), nullptr);
    std::vector<const ranode*> arrowof(declared.size(), nullptr);
    for (std::size_t k = 1; k < node.args.size(); ++k) {
        const ranode& arrow = file_.node(node.args[k]);
        std::string_view old = file_.text(arrow.first);
        // Old names are sought among the declared ones, not among those already replaced, so a ->
        // b, b -> a swaps two columns whichever arrow comes first.
        std::size_t at = 0;
        while (at < declared.size() && declared[at] != old) ++at;
        if (at == declared.size()) {
            std::vector<std::string> closest = closestnames(old, declared);
            queryerror problem(diagid::no_column, arrow.first.where,
                               {quoted(source.tablename()), quoted(old)});
            problem.note(didyoumean(closest));
            if (closest.empty()) problem.note(columnsof(source));
            problem.raise();
        }
        if (arrowof[at]) {
            queryerror(diagid::file_renamed_twice, arrow.first.where, {quoted(old)})
                .note("renamed first here", arrowof[at]->first.where)
                .raise();
        }
        arrowof[at] = &arrow;
        plan.names[at] = file_.text(arrow.second);
        // A pointer into the file's own node, which holds only as long as the file does.
        plan.fromfile[at] = &arrow.second;
    }
    // Clashes are looked for once all arrows are applied, since a name taken at first may be given
    // up by a later arrow.
    for (std::size_t a = 0; a < declared.size(); ++a) {
        for (std::size_t b = a + 1; b < declared.size(); ++b) {
            if (plan.names[a] != plan.names[b]) continue;
            // One of the two is a new name, since A's own names are distinct.
            std::size_t renamed = arrowof[b] ? b : a, other = renamed == b ? a : b;
            // For A(a, b) with a -> b both names become b. The second column has no arrow, so the
            // error sits on the arrow of a and the note says that b keeps its name. When both
            // columns have arrows, the error goes to the later column and the note to the other.
            queryerror problem(diagid::file_rename_clash, arrowof[renamed]->second.where,
                               {quoted(plan.names[a])});
            if (arrowof[other]) {
                problem.note("given here too", arrowof[other]->second.where);
            } else {
                problem.note("column " + quoted(declared[other]) + " of " +
                                 quoted(source.tablename()) + " keeps its name",
                             file_.placeof(node.args[0]));
            }
            problem.raise();
        }
    }
    keepable(source, file_.placeof(node.args[0]));
    for (std::size_t k = 0; k < declared.size(); ++k) {
        // Only names carried over from the table are tested; the new ones were read from the file
        // as tokens.
        if (!plan.fromfile[k]) writablecolumn(plan.names[k], source, node.args[0]);
    }
    return plan;
}

// A table name the expansion writes into a rename header, to keep the name.
void shapes::keepable(const datatable& table, const place& where) {
    std::string name = table.tablename();
    // Looser than the rule for columns: a comma, a quote or an opening parenthesis may stay in a
    // table's name, but a closing one or a blank at either end may not.
    if (name.find(')') == std::string::npos && trim(name).size() == name.size()) return;
    queryerror(diagid::file_name_not_writable, where, {quoted(name)}).raise();
}

void shapes::writablecolumn(std::string_view name, const datatable& table, int operand) {
    if (writable(name)) return;
    queryerror(diagid::file_column_not_writable, file_.placeof(operand),
               {quoted(name), quoted(table.tablename())})
        .raise();
}

// Each expression is worked out as evaluation works it out: the same operators, the second
// operand of union, minus, product and OR first, so that the same error wins.
shapes::shaped shapes::of(int index) {
    // The reference stays valid through the recursion because nodes_ gets its full size in the
    // constructor and does not grow. If shapeof() throws, the entry stays null, and a later call
    // works the node out again and meets the same error.
    shaped& known = nodes_[static_cast<std::size_t>(index)];
    if (!known) known = shapeof(index);
    return known;
}

opsite shapes::siteof(const ranode& node) const {
    // NOT has a single operand, so the second place may be left empty; the first operand must
    // exist.
    place second = node.args.size() > 1 ? file_.placeof(node.args[1]) : place{};
    return {node.first.where, file_.placeof(node.args[0]), second, {}};
}

shapes::shaped shapes::shapeof(int index) {
    const ranode& node = file_.node(index);
    // Meant for nodes in a table's place, where whatever is not a call is a name. Columns and
    // constants are read by their parents and do not come through here.
    if (node.shape != ranode::form::call) return named(index);
    opsite site = siteof(node);
    switch (commandnamed(file_.text(node.first))->which) {
        case command::unite:
        case command::minus: {
            shaped second = of(node.args[1]);
            shaped first = of(node.args[0]);
            // union and minus differ only in this kind, so they share the case and are told apart
            // by the word itself.
            int kind =
                file_.text(node.first) == "union" ? datatable::kUnion : datatable::kDifference;
            return std::make_shared<datatable>(*first, *second, kind, site);
        }
        case command::product: {
            shaped second = of(node.args[1]);
            shaped first = of(node.args[0]);
            return std::make_shared<datatable>(*first, *second, site);
        }
        case command::project: {
            shaped source = of(node.args[0]);
            std::vector<piece> columns;
            for (std::size_t k = 1; k < node.args.size(); ++k) {
                const ratoken& name = file_.node(node.args[k]).first;
                columns.push_back({file_.text(name), name.where});
            }
            return std::make_shared<datatable>(*source, columns, datatable::projection{});
        }
        case command::rename:
            return renameshape(index);
        case command::select: {
            shaped source = of(node.args[0]);
            return condition(node.args[1], *source);
        }
        case command::join: {
            shaped second = of(node.args[1]);
            shaped first = of(node.args[0]);
            // Built inline, so this case does not look for shared columns or misnamed ones in the
            // file's own terms; checkjoin() does that.
            datatable paired(*first, *second, site);
            return condition(node.args[2], paired);
        }
        case command::natjoin:
            return natjoinshape(index);
        case command::intersect: {
            shaped second = of(node.args[1]);
            shaped first = of(node.args[0]);
            site.written = "intersect";
            // intersect(A, B) is A minus (A minus B). With rows 1, 2, 3 in A and 2, 3, 4 in B, the
            // inner difference leaves 1 and the outer one 2 and 3.
            datatable missing(*first, *second, datatable::kDifference, site);
            return std::make_shared<datatable>(*first, missing, datatable::kDifference, site);
        }
        case command::divide:
            return divideshape(index);
        case command::none:  // a condition word, which the resolver keeps out of a table's place
            break;
    }
    return nullptr;
}

// A table, or an earlier statement's result.
shapes::shaped shapes::named(int index) {
    const ranode& node = file_.node(index);
    int statement = target_[static_cast<std::size_t>(index)];
    // The resolver leaves -1 on a name that is an input table. Its schema is taken at the first
    // use and then shared by every node naming that table.
    if (statement < 0) {
        std::size_t at = tableindex(file_.text(node.first));
        if (!inputs_[at]) inputs_[at] = tables_[at]->schema();
        return inputs_[at];
    }
    auto s = static_cast<std::size_t>(statement);
    if (failures_[s]) {
        // A copy, because the stored failure may be thrown again from another use and must not
        // collect the notes of this one.
        failure stop = *failures_[s];
        // A statement using a failed one fails the same way; only the use that a sugar
        // word needed is noted.
        if (settling_) throw stop;
        // Failures pass between statements unchanged while settling, so the statement named here
        // is the one the sugar word uses directly, even if the mistake lies in one further back.
        stop.detail.notes.push_back(
            aboutplace(severity::note,
                       "in " + quoted(file_.text(file_.statements()[s].name)) + ", used at " +
                           path_ + ":" + std::to_string(node.first.where.line) + ":" +
                           std::to_string(node.first.where.column),
                       {}));
        throw stop;
    }
    // Null if the statement was never settled, so settling has to come first.
    return statements_[s];
}

shapes::shaped shapes::renameshape(int index) {
    const ranode& node = file_.node(index);
    shaped source = of(node.args[0]);
    const ranode& second = file_.node(node.args[1]);
    std::vector<std::string> names;
    std::vector<place> places;
    std::string name;
    place where;
    // Looking at one operand settles the form, as the resolver lets no arrow stand beside a
    // header.
    if (second.shape == ranode::form::arrow) {
        renaming plan = renamingof(index, *source);
        names = plan.names;
        for (const ratoken* token : plan.fromfile) {
            // A column that keeps its name has no token in the file, so an error about it is
            // placed at the rename word.
            places.push_back(token ? token->where : node.first.where);
        }
        name = source->tablename();
        where = node.first.where;
    } else {
        for (int column : second.args) {
            const ratoken& token = file_.node(column).first;
            names.emplace_back(file_.text(token));
            places.push_back(token.where);
        }
        name = file_.text(second.first);
        where = file_.placeof(node.args[1]);
    }
    // The header views this string, so it has to live until the table is built.
    std::string text;
    renameheader header = headerof(text, name, names, places, where);
    return std::make_shared<datatable>(*source, header, datatable::renaming{});
}

shapes::shaped shapes::natjoinshape(int index) {
    const ranode& node = file_.node(index);
    shaped second = of(node.args[1]);
    shaped first = of(node.args[0]);
    natural plan = naturalof(index, *first, *second);
    std::string text;
    // Nothing in the file spells the built header, so all its columns are placed at the natjoin
    // word.
    std::vector<place> places(plan.header.size(), node.first.where);
    renameheader header =
        headerof(text, second->tablename(), plan.header, places, node.first.where);
    datatable renamed(*second, header, datatable::renaming{});
    opsite site = {node.first.where, file_.placeof(node.args[0]), node.first.where, {}};
    datatable paired(*first, renamed, site);
    // Comparisons keep the name and columns of the table they filter.
    return std::make_shared<datatable>(paired, pieces(plan.kept, node.first.where),
                                       datatable::projection{});
}

shapes::shaped shapes::divideshape(int index) {
    const ranode& node = file_.node(index);
    // A comes first here, unlike in the other two-table words. The construction ends in
    // minus(product(project(A, ...), B), A), and with second operands worked out first, A is
    // reached before B.
    shaped first = of(node.args[0]);
    shaped second = of(node.args[1]);
    std::vector<std::string> kept = quotientof(index, *first, *second);
    place where = node.first.where;
    opsite site = {where, where, where, {}};
    std::vector<piece> columns = pieces(kept, where);
    // With rows (s1, c1), (s1, c2), (s2, c1) in A and c1, c2 in B, projected would be s1, s2 and
    // paired all four pairs. missing is then (s2, c2), notall is s2, and the difference leaves s1,
    // the one paired with all of B.
    datatable projected(*first, columns, datatable::projection{});
    datatable paired(projected, *second, site);
    datatable missing(paired, *first, datatable::kDifference, site);
    datatable notall(missing, columns, datatable::projection{});
    return std::make_shared<datatable>(projected, notall, datatable::kDifference, site);
}

// What a condition keeps of `source`, as evaluation works it out.
shapes::shaped shapes::condition(int index, const datatable& source) {
    const ranode& node = file_.node(index);
    nodekind kind = conditionnamed(file_.text(node.first))->kind;
    opsite site = siteof(node);
    switch (kind) {
        case nodekind::AND: {
            // AND filters in turn: the second condition sees only what the first kept. From values
            // 0, 3 and 7, AND(GT(a, '1'), LT(a, '5')) keeps 3 and 7, then 3.
            shaped kept = condition(node.args[0], source);
            return condition(node.args[1], *kept);
        }
        case nodekind::OR: {
            // Both sides filter the same source and their results are united. The later side goes
            // first because OR is a union, whose second operand is worked out first.
            shaped later = condition(node.args[1], source);
            shaped earlier = condition(node.args[0], source);
            return std::make_shared<datatable>(*earlier, *later, datatable::kUnion, site);
        }
        case nodekind::NOT: {
            shaped kept = condition(node.args[0], source);
            // NOT is a difference: the source without the rows its condition keeps.
            return std::make_shared<datatable>(source, *kept, datatable::kDifference, site);
        }
        default:
            return compare(kind, operandof(node.args[0]), operandof(node.args[1]), source);
    }
}

comparand shapes::operandof(int index) const {
    const ratoken& token = file_.node(index).first;
    comparand read;
    read.text = {file_.text(token), token.where};
    read.constant = token.kind == tokenkind::value;
    if (read.constant) {
        std::string_view text = read.text.text;
        // Drops the quotes at both ends and then the blanks around what is left: 'ab ' has five
        // characters with its quotes, the middle three are "ab " and the value is "ab". The text
        // field keeps the quoted form. For a column, value is left unset.
        read.value = trim(text.substr(1, text.size() - 2));
    }
    return read;
}

}  // namespace relquery
