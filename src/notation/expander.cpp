// The expander: checks each statement's expressions against the grammar of the position they
// stand in and resolves their names, then writes the one-line query statement by statement.
// The sugar words need their operands' columns: those are worked out by the table operators
// themselves on copies of the input tables without rows, so names and column orders are
// exactly the ones evaluation will give.
#include "notation/expander.h"

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "diag/suggest.h"
#include "query/cutting.h"
#include "query/words.h"

namespace relquery {

namespace {

// What an expression must be where it stands.
enum class role { table, condition, operand, column };

// The commands and sugar words, with the form each is written in.
enum class command {
    unite,
    minus,
    product,
    project,
    rename,
    select,
    join,
    natjoin,
    intersect,
    divide
};

struct commandword {
    std::string_view text;
    command which;
    std::size_t operands;  // exactly that many, or at least that many for project and rename
    std::string_view form;
};

constexpr commandword kCommands[] = {
    {"union", command::unite, 2, "union(A, B)"},
    {"minus", command::minus, 2, "minus(A, B)"},
    {"product", command::product, 2, "product(A, B)"},
    {"project", command::project, 2, "project(A, column, ...)"},
    {"rename", command::rename, 2, "rename(A, S(x, y, ...)) or rename(A, a -> x, ...)"},
    {"select", command::select, 2, "select(A, condition)"},
    {"join", command::join, 3, "join(A, B, condition)"},
    {"natjoin", command::natjoin, 2, "natjoin(A, B)"},
    {"intersect", command::intersect, 2, "intersect(A, B)"},
    {"divide", command::divide, 2, "divide(A, B)"},
};

const commandword* commandnamed(std::string_view head) {
    for (const commandword& word : kCommands) {
        if (word.text == head) return &word;
    }
    return nullptr;
}

const queryword* conditionnamed(std::string_view head) {
    for (const queryword& word : kConditionWords) {
        if (word.text == head) return &word;
    }
    return nullptr;
}

bool atleast(command which) {
    return which == command::project || which == command::rename;
}

// "A" has 3 columns: a, b, c
std::string columnsof(const datatable& table) {
    const auto& declared = table.declarations();
    std::string text = quoted(table.tablename()) + " has " + std::to_string(declared.size()) +
                       (declared.size() == 1 ? " column: " : " columns: ");
    constexpr std::size_t kListed = 20;
    for (std::size_t k = 0; k < declared.size() && k < kListed; ++k) {
        if (k > 0) text += ", ";
        text += shortened(declared[k].second);
    }
    if (declared.size() > kListed) {
        text += " and " + std::to_string(declared.size() - kListed) + " more";
    }
    return text;
}

std::vector<std::string_view> declarednames(const datatable& table) {
    std::vector<std::string_view> names;
    for (const auto& [ordinal, name] : table.declarations()) names.push_back(name);
    return names;
}

// A name the expansion writes for the one-line reader to read back: one that holds a
// parenthesis, a quote or a comma, or starts or ends with a blank, would be cut or read
// otherwise.
bool writable(std::string_view name) {
    return name.find_first_of("()',") == std::string_view::npos && trim(name) == name;
}

}  // namespace

class expander {
  public:
    expander(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
             const std::string& path)
        : file_(file),
          tables_(tables),
          path_(path),
          target_(file.nodecount(), -1),
          shapes_(file.nodecount()),
          inputs_(tables.size()),
          statementshapes_(file.statements().size()),
          statementfailures_(file.statements().size()),
          uses_(file.statements().size()),
          map_(std::make_shared<sourcemap>(path)) {
        for (std::size_t i = 0; i < tables_.size(); ++i) {
            tablenamed_.emplace(tables_[i]->tablename(), i);
        }
    }

    expansion run() {
        const auto& statements = file_.statements();
        for (std::size_t s = 0; s < statements.size(); ++s) {
            if (statements[s].named) namedat_.emplace(file_.text(statements[s].name), s);
        }
        for (std::size_t s = 0; s < statements.size(); ++s) checkstatement(s);
        expansion result;
        std::vector<bool> needed = reachable(result.warnings);
        for (std::size_t s = 0; s < statements.size(); ++s) {
            map_->startfragment(statements[s].named ? file_.text(statements[s].name) : "");
            if (!needed[s]) continue;
            emit(statements[s].root, role::table);
            // Its shape is worked out now, in file order, so that a later statement's shape
            // never has to reach back through a chain of names; a failure waits until a
            // sugar word needs the shape.
            try {
                eager_ = true;
                statementshapes_[s] = shape(statements[s].root);
            } catch (failure& stop) {
                statementfailures_[s] = std::move(stop);
            }
            eager_ = false;
        }
        int last = static_cast<int>(statements.size()) - 1;
        result.line = map_->finish(last);
        result.shape = statementshapes_.back();
        result.map = map_;
        return result;
    }

  private:
    // ---- Checking: each expression against its position, names resolved in file order.

    // A statement's own name is bound only after it: its expression cannot use it.
    void checkstatement(std::size_t s) {
        const rastatement& statement = file_.statements()[s];
        std::string_view name = statement.named ? file_.text(statement.name) : "";
        if (auto first = bound_.find(name); statement.named && first != bound_.end()) {
            queryerror(quoted(name) + " names an earlier statement already", statement.name.where)
                .note("named first here", file_.statements()[first->second].name.where)
                .raise();
        }
        checkexpression(statement.root, role::table, s);
        if (statement.named) bound_.emplace(name, s);
    }

    void checkexpression(int index, role where, std::size_t statement) {
        const ranode& node = file_.node(index);
        if (node.shape == ranode::form::arrow) {
            queryerror("\"->\" renames a column, and stands only inside rename(A, a -> x, ...)",
                       file_.placeof(index))
                .raise();
        }
        switch (where) {
            case role::table:
                return checktable(index, statement);
            case role::condition:
                return checkcondition(index, statement);
            case role::operand:
                if (node.shape == ranode::form::call) {
                    queryerror(
                        "a comparison compares a column with a quoted value or with "
                        "another column; this is neither",
                        file_.placeof(index))
                        .raise();
                }
                return;
            case role::column:
                if (node.shape != ranode::form::name) {
                    queryerror("a column name goes here", file_.placeof(index)).raise();
                }
                return;
        }
    }

    void checktable(int index, std::size_t statement) {
        const ranode& node = file_.node(index);
        if (node.shape == ranode::form::value) {
            queryerror("a table goes here, not a quoted value", node.first.where).raise();
        }
        if (node.shape == ranode::form::name) return resolve(index, statement);
        const commandword* word = commandnamed(file_.text(node.first));
        if (!word) notacommand(node);
        std::size_t count = node.args.size();
        if (atleast(word->which) ? count < word->operands : count != word->operands) {
            queryerror(std::string(word->text) + " is written " + std::string(word->form) +
                           "; this one has " + std::to_string(count) +
                           (count == 1 ? " operand" : " operands"),
                       node.first.where)
                .raise();
        }
        checkexpression(node.args[0], role::table, statement);
        switch (word->which) {
            case command::select:
                return checkexpression(node.args[1], role::condition, statement);
            case command::join:
                checkexpression(node.args[1], role::table, statement);
                return checkexpression(node.args[2], role::condition, statement);
            case command::project:
                for (std::size_t k = 1; k < count; ++k) {
                    checkexpression(node.args[k], role::column, statement);
                }
                return;
            case command::rename:
                return checkrename(node);
            default:
                return checkexpression(node.args[1], role::table, statement);
        }
    }

    // New names as one header S(x, y, ...), or as one or more a -> x.
    void checkrename(const ranode& node) {
        const ranode& header = file_.node(node.args[1]);
        if (header.shape == ranode::form::call && node.args.size() == 2) {
            if (header.args.empty()) {
                queryerror("the new column names go between the parentheses", header.second.where)
                    .raise();
            }
            for (int name : header.args) checkexpression(name, role::column, 0);
            return;
        }
        for (std::size_t k = 1; k < node.args.size(); ++k) {
            if (file_.node(node.args[k]).shape != ranode::form::arrow) {
                queryerror("rename takes the new names as S(x, y, ...), or as one or more a -> x",
                           file_.placeof(node.args[k]))
                    .raise();
            }
        }
    }

    [[noreturn]] void notacommand(const ranode& node) {
        std::string_view head = file_.text(node.first);
        place where = node.first.where;
        if (conditionnamed(head)) {
            queryerror(quoted(head) + " starts a condition, but a table goes here", where).raise();
        }
        if (auto named = bound_.find(head); named != bound_.end()) {
            queryerror(quoted(head) + " names a statement, not a command: no \"(\" follows it",
                       where)
                .note("named here",
                      file_.statements()[static_cast<std::size_t>(named->second)].name.where)
                .raise();
        }
        if (tablenamed_.count(head)) {
            queryerror(quoted(head) + " is a table, not a command: no \"(\" follows it", where)
                .raise();
        }
        std::vector<std::string_view> words;
        for (const commandword& word : kCommands) words.push_back(word.text);
        std::vector<std::string> closest = closestnames(head, words);
        queryerror problem(quoted(head) + " is not a command", where);
        problem.note(didyoumean(closest));
        if (closest.empty()) {
            problem.note(
                "the commands are union, minus, product, project, rename, select, join, "
                "natjoin, intersect and divide");
        }
        problem.raise();
    }

    // A name in a table's position stands for an earlier statement of that name, or else
    // for the first input table of that name.
    void resolve(int index, std::size_t statement) {
        const ranode& node = file_.node(index);
        std::string_view name = file_.text(node.first);
        if (auto named = bound_.find(name); named != bound_.end()) {
            target_[static_cast<std::size_t>(index)] = static_cast<int>(named->second);
            uses_[statement].push_back(named->second);
            return;
        }
        if (tablenamed_.count(name)) {
            if (const queryword* word = commandin(name)) {
                queryerror("the one-line query reads a name that holds " + quoted(word->text) +
                               " as that command, so the table " + quoted(name) + " cannot be used",
                           node.first.where)
                    .raise();
            }
            return;
        }
        std::vector<std::string_view> names;
        for (const auto& [table, at] : tablenamed_) names.push_back(table);
        for (const auto& [earlier, at] : bound_) names.push_back(earlier);
        queryerror problem(
            quoted(name) + " is neither a table nor the name of an earlier statement",
            node.first.where);
        problem.note(didyoumean(closestnames(name, names)));
        if (auto later = namedat_.find(name); later != namedat_.end()) {
            const rastatement& namer = file_.statements()[later->second];
            problem.note(later->second == statement
                             ? "this statement is named so itself, and cannot use its own result"
                             : "a statement is named so only later, here",
                         namer.name.where);
        }
        problem.raise();
    }

    void checkcondition(int index, std::size_t statement) {
        const ranode& node = file_.node(index);
        std::string_view head = file_.text(node.first);
        if (node.shape != ranode::form::call) {
            queryerror(quoted(head) +
                           " is not a condition: a condition is written like EQ(a, 'x'), "
                           "AND(c1, c2), OR(c1, c2) or NOT(c)",
                       node.first.where)
                .raise();
        }
        const queryword* word = conditionnamed(head);
        if (!word) {
            std::vector<std::string_view> words;
            for (const queryword& known : kConditionWords) words.push_back(known.text);
            std::vector<std::string> closest = closestnames(head, words);
            queryerror problem(commandnamed(head)
                                   ? quoted(head) + " is a command, but a condition goes here"
                                   : quoted(head) + " is not a condition word",
                               node.first.where);
            problem.note(didyoumean(closest));
            if (closest.empty()) {
                problem.note("a condition starts with EQ, NEQ, LT, LTE, GT, GTE, AND, OR or NOT");
            }
            problem.raise();
        }
        std::size_t wanted = word->kind == nodekind::NOT ? 1 : 2;
        if (node.args.size() != wanted) {
            std::string form = word->kind == nodekind::NOT ? "NOT(c)"
                               : iscomparison(word->kind)  ? std::string(head) + "(a, 'x')"
                                                           : std::string(head) + "(c1, c2)";
            queryerror(std::string(head) + " is written " + form + "; this one has " +
                           std::to_string(node.args.size()) +
                           (node.args.size() == 1 ? " operand" : " operands"),
                       node.first.where)
                .raise();
        }
        if (!iscomparison(word->kind)) {
            for (int inner : node.args) checkexpression(inner, role::condition, statement);
            return;
        }
        checkexpression(node.args[0], role::operand, statement);
        checkexpression(node.args[1], role::operand, statement);
        // The one-line reader splits a comparison at its first comma.
        const ranode& first = file_.node(node.args[0]);
        if (first.shape == ranode::form::value &&
            file_.text(first.first).find(',') != std::string_view::npos) {
            queryerror(
                "a value holding \",\" cannot stand first in a comparison: the one-line query "
                "it expands to would be cut at that comma",
                first.first.where)
                .note("write the column first, as in EQ(a, 'x,y')")
                .raise();
        }
    }

    // The statements the query uses, directly or through other statements; each of the
    // others earns a warning.
    std::vector<bool> reachable(std::vector<diagnostic>& warnings) {
        const auto& statements = file_.statements();
        std::vector<bool> needed(statements.size());
        needed.back() = true;
        for (std::size_t s = statements.size(); s-- > 0;) {
            if (!needed[s]) continue;
            for (std::size_t used : uses_[s]) needed[used] = true;
        }
        for (std::size_t s = 0; s + 1 < statements.size(); ++s) {
            if (needed[s]) continue;
            const rastatement& unused = statements[s];
            warnings.push_back(unused.named
                                   ? aboutplace(severity::warning,
                                                quoted(file_.text(unused.name)) +
                                                    " is named here, but the query never uses it",
                                                unused.name.where)
                                   : aboutplace(severity::warning,
                                                "this statement has no name, so nothing uses it: "
                                                "the query is the last statement",
                                                file_.placeof(unused.root)));
        }
        return needed;
    }

    // ---- Writing the one-line query.

    void emit(int index, role where) {
        const ranode& node = file_.node(index);
        if (node.shape != ranode::form::call) {
            int statement = target_[static_cast<std::size_t>(index)];
            if (where == role::table && statement >= 0) {
                map_->link(statement, node.first.where);
                checksize(node.first.where);
            } else {
                verbatim(node.first);
            }
            return;
        }
        if (where == role::condition) {
            bool comparison = iscomparison(conditionnamed(file_.text(node.first))->kind);
            return emitcall(
                index, [&](std::size_t) { return comparison ? role::operand : role::condition; });
        }
        switch (commandnamed(file_.text(node.first))->which) {
            case command::select:
                return emitcall(
                    index, [](std::size_t k) { return k == 0 ? role::table : role::condition; });
            case command::project:
                return emitproject(index);
            case command::rename:
                if (file_.node(node.args[1]).shape == ranode::form::arrow) {
                    return renamebyname(index);
                }
                return emitrename(index);
            case command::join:
                return join(index);
            case command::natjoin:
                return natjoin(index);
            case command::intersect:
                return intersect(index);
            case command::divide:
                return divide(index);
            default:
                return emitcall(index, [](std::size_t) { return role::table; });
        }
    }

    // head(a, b, ...), the operands in the roles given by their positions.
    void emitcall(int index, const std::function<role(std::size_t)>& roles) {
        const ranode& node = file_.node(index);
        map_->open(file_.placeof(index));
        verbatim(node.first);
        map_->put("(");
        for (std::size_t k = 0; k < node.args.size(); ++k) {
            if (k > 0) map_->put(", ");
            emit(node.args[k], roles(k));
        }
        map_->put(")");
        map_->close();
    }

    // project(A, a, b): the column list is one piece of the one-line query, placed at its
    // first name.
    void emitproject(int index) {
        const ranode& node = file_.node(index);
        map_->open(file_.placeof(index));
        verbatim(node.first);
        map_->put("(");
        emit(node.args[0], role::table);
        map_->put(", ");
        place list = file_.node(node.args[1]).first.where;
        const ratoken& last = file_.node(node.args.back()).first;
        if (last.where.line == list.line) {
            list.length =
                static_cast<std::size_t>(last.where.column - list.column) + last.where.length;
        }
        map_->open(list);
        for (std::size_t k = 1; k < node.args.size(); ++k) {
            if (k > 1) map_->put(", ");
            verbatim(file_.node(node.args[k]).first);
        }
        map_->close();
        map_->put(")");
        map_->close();
    }

    // rename(A, S(x,y)): no blank between the new names, where the one-line reader would
    // keep it as part of a name.
    void emitrename(int index) {
        const ranode& node = file_.node(index);
        const ranode& header = file_.node(node.args[1]);
        map_->open(file_.placeof(index));
        verbatim(node.first);
        map_->put("(");
        emit(node.args[0], role::table);
        map_->put(", ");
        map_->open(file_.placeof(node.args[1]));
        verbatim(header.first);
        map_->put("(");
        for (std::size_t k = 0; k < header.args.size(); ++k) {
            if (k > 0) map_->put(",");
            verbatim(file_.node(header.args[k]).first);
        }
        map_->put(")");
        map_->close();
        map_->put(")");
        map_->close();
    }

    void verbatim(const ratoken& token) {
        map_->open(token.where, true);
        map_->put(file_.text(token));
        map_->close();
        checksize(token.where);
    }

    void checksize(const place& where) {
        if (map_->size() <= kMaxExpansion) return;
        queryerror("the query file expands to a one-line query longer than " +
                       std::to_string(kMaxExpansion >> 20) + " MiB",
                   where)
            .note("each use of a statement's name copies its whole expression")
            .raise();
    }

    // ---- The sugar words. Within one, what it makes points at its word.

    // Makes the sugar word at `index` the maker of the pieces `body` writes with made().
    void expanding(int index, const std::function<void()>& body) {
        const ranode& node = file_.node(index);
        int outer = origin_;
        place outerplace = originplace_;
        origin_ = map_->addorigin(file_.text(node.first), node.first.where);
        originplace_ = node.first.where;
        body();
        origin_ = outer;
        originplace_ = outerplace;
    }

    void made(std::string_view text) {
        map_->open(originplace_, false, origin_);
        map_->put(text);
        map_->close();
        checksize(originplace_);
    }

    // word(...): the call the sugar word at `index` expands to, standing for it as a whole.
    void outercall(int index, std::string_view word, const std::function<void()>& body) {
        map_->open(file_.placeof(index));
        made(word);
        map_->put("(");
        body();
        map_->put(")");
        map_->close();
    }

    // word(...) inside an expansion.
    void madecall(std::string_view word, const std::function<void()>& body) {
        map_->open(originplace_, false, origin_);
        made(word);
        map_->put("(");
        body();
        map_->put(")");
        map_->close();
    }

    void madecolumns(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            map_->put(", ");
            made(name);
        }
    }

    // join(A, B, c) is select(product(A, B), c). Its condition may name only their columns.
    void join(int index) {
        const ranode& node = file_.node(index);
        auto second = shape(node.args[1]);
        auto first = shape(node.args[0]);
        for (const auto& [ordinal, name] : second->declarations()) {
            if (!first->find(name)) continue;
            queryerror(quoted(first->tablename()) + " and " + quoted(second->tablename()) +
                           " both have a column " + quoted(name) +
                           ": rename it on one side, as in rename(B, " + shortened(name) +
                           " -> other), or join them with natjoin",
                       node.first.where)
                .note(columnsof(*first), file_.placeof(node.args[0]))
                .note(columnsof(*second), file_.placeof(node.args[1]))
                .raise();
        }
        checkjoincondition(node.args[2], *first, *second, node);
        expanding(index, [&] {
            outercall(index, "select", [&] {
                madecall("product", [&] {
                    emit(node.args[0], role::table);
                    map_->put(", ");
                    emit(node.args[1], role::table);
                });
                map_->put(", ");
                emit(node.args[2], role::condition);
            });
        });
    }

    void checkjoincondition(int index, const datatable& first, const datatable& second,
                            const ranode& join) {
        const ranode& node = file_.node(index);
        if (!iscomparison(conditionnamed(file_.text(node.first))->kind)) {
            for (int inner : node.args) checkjoincondition(inner, first, second, join);
            return;
        }
        for (int operand : node.args) {
            const ranode& named = file_.node(operand);
            std::string_view name = file_.text(named.first);
            if (named.shape != ranode::form::name || first.find(name) || second.find(name)) {
                continue;
            }
            std::vector<std::string_view> names = declarednames(first);
            for (std::string_view column : declarednames(second)) names.push_back(column);
            std::vector<std::string> closest = closestnames(name, names);
            queryerror problem("the join condition names " + quoted(name) +
                                   ", which is a column of neither " + quoted(first.tablename()) +
                                   " nor " + quoted(second.tablename()),
                               named.first.where);
            problem.note(didyoumean(closest));
            if (closest.empty()) {
                problem.note(columnsof(first), file_.placeof(join.args[0]));
                problem.note(columnsof(second), file_.placeof(join.args[1]));
            }
            problem.raise();
        }
    }

    // What natjoin(A, B) is made of: B's columns with the shared ones under new names, which
    // clash with no column of either side, and the columns kept: A's, then B's other ones.
    struct natural {
        std::vector<std::string> shared, renamed, header, kept;
    };

    natural naturalof(int index, const datatable& first, const datatable& second) {
        const ranode& node = file_.node(index);
        natural plan;
        std::unordered_set<std::string> taken;
        for (std::string_view name : declarednames(first)) taken.emplace(name);
        for (std::string_view name : declarednames(second)) taken.emplace(name);
        for (std::string_view name : declarednames(second)) {
            if (!first.find(name)) continue;
            plan.shared.emplace_back(name);
            std::string fresh;
            for (int k = 2;
                 !taken.emplace(fresh = std::string(name) + "_" + std::to_string(k)).second; ++k) {
            }
            plan.renamed.push_back(fresh);
        }
        if (plan.shared.empty()) {
            queryerror(quoted(first.tablename()) + " and " + quoted(second.tablename()) +
                           " share no column, and natjoin joins them on the columns they share",
                       node.first.where)
                .note(columnsof(first), file_.placeof(node.args[0]))
                .note(columnsof(second), file_.placeof(node.args[1]))
                .note("without a shared column, every pair of rows is product(A, B)")
                .raise();
        }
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
        for (const std::string& name : plan.kept) writablecolumn(name, first, node.args[0]);
        return plan;
    }

    // natjoin(A, B) is project(select(product(A, rename(B, B(...))), EQ(s, s_2)), ...): the
    // shared columns compared with AND, the renamed copies projected away.
    void natjoin(int index) {
        const ranode& node = file_.node(index);
        auto second = shape(node.args[1]);
        auto first = shape(node.args[0]);
        natural plan = naturalof(index, *first, *second);
        expanding(index, [&] {
            outercall(index, "project", [&] {
                madecall("select", [&] {
                    madecall("product", [&] {
                        emit(node.args[0], role::table);
                        map_->put(", ");
                        madecall("rename", [&] {
                            emit(node.args[1], role::table);
                            map_->put(", ");
                            madeheader(second->tablename(), plan.header, {});
                        });
                    });
                    map_->put(", ");
                    // AND(EQ(a, a_2), AND(EQ(b, b_2), EQ(c, c_2))), opened in a loop.
                    std::size_t ands = plan.shared.size() - 1;
                    for (std::size_t k = 0; k < plan.shared.size(); ++k) {
                        if (k < ands) {
                            map_->open(originplace_, false, origin_);
                            made("AND");
                            map_->put("(");
                        }
                        madecall("EQ", [&] {
                            made(plan.shared[k]);
                            map_->put(", ");
                            made(plan.renamed[k]);
                        });
                        if (k < ands) map_->put(", ");
                    }
                    for (std::size_t k = 0; k < ands; ++k) {
                        map_->put(")");
                        map_->close();
                    }
                });
                madecolumns(plan.kept);
            });
        });
    }

    // The header Name(a,b,...) a rename by the expansion writes; the names at the positions
    // of `fromfile` are written in the file (the new names of a -> x) and copied from it.
    void madeheader(const std::string& name, const std::vector<std::string>& columns,
                    const std::vector<const ratoken*>& fromfile) {
        map_->open(originplace_, false, origin_);
        made(name);
        map_->put("(");
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (k > 0) map_->put(",");
            if (k < fromfile.size() && fromfile[k]) {
                verbatim(*fromfile[k]);
            } else {
                made(columns[k]);
            }
        }
        map_->put(")");
        map_->close();
    }

    // intersect(A, B) is minus(A, minus(A, B)).
    void intersect(int index) {
        const ranode& node = file_.node(index);
        expanding(index, [&] {
            outercall(index, "minus", [&] {
                emit(node.args[0], role::table);
                map_->put(", ");
                madecall("minus", [&] {
                    emit(node.args[0], role::table);
                    map_->put(", ");
                    emit(node.args[1], role::table);
                });
            });
        });
    }

    // The columns divide(A, B) keeps: A's that B has not. Every column of B must be A's.
    std::vector<std::string> quotientof(int index, const datatable& first,
                                        const datatable& second) {
        const ranode& node = file_.node(index);
        for (std::string_view name : declarednames(second)) {
            if (first.find(name)) continue;
            queryerror("column " + quoted(name) + " of " + quoted(second.tablename()) +
                           " is not a column of " + quoted(first.tablename()) +
                           ": divide(A, B) needs every column of B in A",
                       file_.placeof(node.args[1]))
                .note(columnsof(first), file_.placeof(node.args[0]))
                .raise();
        }
        std::vector<std::string> kept;
        for (std::string_view name : declarednames(first)) {
            if (!second.find(name)) kept.emplace_back(name);
        }
        if (kept.empty()) {
            queryerror("every column of " + quoted(first.tablename()) + " is a column of " +
                           quoted(second.tablename()) + ", so their division would have no column",
                       node.first.where)
                .raise();
        }
        for (const std::string& name : kept) writablecolumn(name, first, node.args[0]);
        return kept;
    }

    // divide(A, B) keeps the rows x of project(A, X), X being A's columns that B has not,
    // whose pairing with every row of B is in A: project(A, X) minus the x that miss a pair,
    // project(minus(product(project(A, X), B), A), X).
    void divide(int index) {
        const ranode& node = file_.node(index);
        auto first = shape(node.args[0]);
        auto second = shape(node.args[1]);
        std::vector<std::string> kept = quotientof(index, *first, *second);
        expanding(index, [&] {
            auto projected = [&] {
                madecall("project", [&] {
                    emit(node.args[0], role::table);
                    madecolumns(kept);
                });
            };
            outercall(index, "minus", [&] {
                projected();
                map_->put(", ");
                madecall("project", [&] {
                    madecall("minus", [&] {
                        madecall("product", [&] {
                            projected();
                            map_->put(", ");
                            emit(node.args[1], role::table);
                        });
                        map_->put(", ");
                        emit(node.args[0], role::table);
                    });
                    madecolumns(kept);
                });
            });
        });
    }

    // What rename(A, a -> x, ...) gives each of A's columns, in declaration order, with the
    // new names' tokens where the file gave them.
    struct renaming {
        std::vector<std::string> names;
        std::vector<const ratoken*> fromfile;
    };

    renaming renamingof(int index, const datatable& source) {
        const ranode& node = file_.node(index);
        std::vector<std::string_view> declared = declarednames(source);
        renaming plan;
        plan.names.assign(declared.begin(), declared.end());
        plan.fromfile.assign(declared.size(), nullptr);
        std::vector<const ranode*> arrowof(declared.size(), nullptr);
        for (std::size_t k = 1; k < node.args.size(); ++k) {
            const ranode& arrow = file_.node(node.args[k]);
            std::string_view old = file_.text(arrow.first);
            std::size_t at = 0;
            while (at < declared.size() && declared[at] != old) ++at;
            if (at == declared.size()) {
                std::vector<std::string> closest = closestnames(old, declared);
                queryerror problem(
                    "table " + quoted(source.tablename()) + " has no column " + quoted(old),
                    arrow.first.where);
                problem.note(didyoumean(closest));
                if (closest.empty()) problem.note(columnsof(source));
                problem.raise();
            }
            if (arrowof[at]) {
                queryerror("column " + quoted(old) + " is renamed twice", arrow.first.where)
                    .note("renamed first here", arrowof[at]->first.where)
                    .raise();
            }
            arrowof[at] = &arrow;
            plan.names[at] = file_.text(arrow.second);
            plan.fromfile[at] = &arrow.second;
        }
        for (std::size_t a = 0; a < declared.size(); ++a) {
            for (std::size_t b = a + 1; b < declared.size(); ++b) {
                if (plan.names[a] != plan.names[b]) continue;
                // One of the two is a new name, since A's own names are distinct.
                std::size_t renamed = arrowof[b] ? b : a, other = renamed == b ? a : b;
                queryerror problem(
                    "after this rename two columns would be named " + quoted(plan.names[a]),
                    arrowof[renamed]->second.where);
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
            if (!plan.fromfile[k]) writablecolumn(plan.names[k], source, node.args[0]);
        }
        return plan;
    }

    // rename(A, a -> x) is rename(A, A(x,b,...)): A's name and every column, in declaration
    // order, under its new name or its own.
    void renamebyname(int index) {
        const ranode& node = file_.node(index);
        auto source = shape(node.args[0]);
        renaming plan = renamingof(index, *source);
        expanding(index, [&] {
            outercall(index, "rename", [&] {
                emit(node.args[0], role::table);
                map_->put(", ");
                madeheader(source->tablename(), plan.names, plan.fromfile);
            });
        });
    }

    // A table name the expansion writes into a rename header, to keep the name.
    void keepable(const datatable& table, const place& where) {
        std::string name = table.tablename();
        if (name.find(')') == std::string::npos && trim(name).size() == name.size()) return;
        queryerror("the name " + quoted(name) +
                       " cannot be written into the one-line query: give the result a name of "
                       "its own with rename(A, S(x, y, ...))",
                   where)
            .raise();
    }

    void writablecolumn(std::string_view name, const datatable& table, int operand) {
        if (writable(name)) return;
        queryerror("column " + quoted(name) + " of " + quoted(table.tablename()) +
                       " cannot be written into the one-line query: rename it first with "
                       "rename(A, S(x, y, ...))",
                   file_.placeof(operand))
            .raise();
    }

    // ---- Shapes: what each expression gives, without rows, evaluated in the order and by
    // the operators evaluation uses, so that the same error wins.

    using shaped = std::shared_ptr<const datatable>;

    shaped shape(int index) {
        shaped& known = shapes_[static_cast<std::size_t>(index)];
        if (!known) known = shapeof(index);
        return known;
    }

    opsite siteof(const ranode& node) const {
        place second = node.args.size() > 1 ? file_.placeof(node.args[1]) : place{};
        return {node.first.where, file_.placeof(node.args[0]), second};
    }

    shaped shapeof(int index) {
        const ranode& node = file_.node(index);
        if (node.shape != ranode::form::call) return named(index);
        opsite site = siteof(node);
        switch (commandnamed(file_.text(node.first))->which) {
            case command::unite:
            case command::minus: {
                shaped second = shape(node.args[1]);
                shaped first = shape(node.args[0]);
                int kind =
                    file_.text(node.first) == "union" ? datatable::kUnion : datatable::kDifference;
                return std::make_shared<datatable>(*first, *second, kind, site);
            }
            case command::product: {
                shaped second = shape(node.args[1]);
                shaped first = shape(node.args[0]);
                return std::make_shared<datatable>(*first, *second, site);
            }
            case command::project: {
                shaped source = shape(node.args[0]);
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
                shaped source = shape(node.args[0]);
                return condition(node.args[1], *source);
            }
            case command::join: {
                shaped second = shape(node.args[1]);
                shaped first = shape(node.args[0]);
                datatable paired(*first, *second, site);
                return condition(node.args[2], paired);
            }
            case command::natjoin:
                return natjoinshape(index);
            case command::intersect: {
                shaped second = shape(node.args[1]);
                shaped first = shape(node.args[0]);
                datatable missing(*first, *second, datatable::kDifference, site);
                return std::make_shared<datatable>(*first, missing, datatable::kDifference, site);
            }
            case command::divide:
                return divideshape(index);
        }
        return nullptr;
    }

    // A table, or an earlier statement's result.
    shaped named(int index) {
        const ranode& node = file_.node(index);
        int statement = target_[static_cast<std::size_t>(index)];
        if (statement < 0) {
            std::size_t at = tablenamed_.find(file_.text(node.first))->second;
            if (!inputs_[at]) inputs_[at] = tables_[at]->schema();
            return inputs_[at];
        }
        auto s = static_cast<std::size_t>(statement);
        if (statementfailures_[s]) {
            failure stop = *statementfailures_[s];
            // A statement using a failed one fails the same way; only the use that a sugar
            // word needed is noted.
            if (eager_) throw stop;
            stop.detail.notes.push_back(
                aboutplace(severity::note,
                           "in " + quoted(file_.text(file_.statements()[s].name)) + ", used at " +
                               path_ + ":" + std::to_string(node.first.where.line) + ":" +
                               std::to_string(node.first.where.column),
                           {}));
            throw stop;
        }
        return statementshapes_[s];
    }

    // The header a rename gives, with views into `text`, which holds it.
    static renameheader headerof(std::string& text, const std::string& name,
                                 const std::vector<std::string>& columns,
                                 const std::vector<place>& places, const place& where) {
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

    shaped renameshape(int index) {
        const ranode& node = file_.node(index);
        shaped source = shape(node.args[0]);
        const ranode& second = file_.node(node.args[1]);
        std::vector<std::string> names;
        std::vector<place> places;
        std::string name;
        place where;
        if (second.shape == ranode::form::arrow) {
            renaming plan = renamingof(index, *source);
            names = plan.names;
            for (const ratoken* token : plan.fromfile) {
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
        std::string text;
        renameheader header = headerof(text, name, names, places, where);
        return std::make_shared<datatable>(*source, header, datatable::renaming{});
    }

    shaped natjoinshape(int index) {
        const ranode& node = file_.node(index);
        shaped second = shape(node.args[1]);
        shaped first = shape(node.args[0]);
        natural plan = naturalof(index, *first, *second);
        std::string text;
        std::vector<place> places(plan.header.size(), node.first.where);
        renameheader header =
            headerof(text, second->tablename(), plan.header, places, node.first.where);
        datatable renamed(*second, header, datatable::renaming{});
        opsite site = {node.first.where, file_.placeof(node.args[0]), node.first.where};
        datatable paired(*first, renamed, site);
        // Comparisons keep the name and columns of the table they filter.
        return std::make_shared<datatable>(paired, pieces(plan.kept, node.first.where),
                                           datatable::projection{});
    }

    shaped divideshape(int index) {
        const ranode& node = file_.node(index);
        shaped first = shape(node.args[0]);
        shaped second = shape(node.args[1]);
        std::vector<std::string> kept = quotientof(index, *first, *second);
        place where = node.first.where;
        opsite site = {where, where, where};
        std::vector<piece> columns = pieces(kept, where);
        datatable projected(*first, columns, datatable::projection{});
        datatable paired(projected, *second, site);
        datatable missing(paired, *first, datatable::kDifference, site);
        datatable notall(missing, columns, datatable::projection{});
        return std::make_shared<datatable>(projected, notall, datatable::kDifference, site);
    }

    static std::vector<piece> pieces(const std::vector<std::string>& names, const place& where) {
        std::vector<piece> list;
        for (const std::string& name : names) list.push_back({name, where});
        return list;
    }

    // What a condition keeps of `source`, as evaluation works it out.
    shaped condition(int index, const datatable& source) {
        const ranode& node = file_.node(index);
        nodekind kind = conditionnamed(file_.text(node.first))->kind;
        opsite site = siteof(node);
        switch (kind) {
            case nodekind::AND: {
                shaped kept = condition(node.args[0], source);
                return condition(node.args[1], *kept);
            }
            case nodekind::OR: {
                shaped later = condition(node.args[1], source);
                shaped earlier = condition(node.args[0], source);
                return std::make_shared<datatable>(*earlier, *later, datatable::kUnion, site);
            }
            case nodekind::NOT: {
                shaped kept = condition(node.args[0], source);
                return std::make_shared<datatable>(source, *kept, datatable::kDifference, site);
            }
            default:
                return compare(kind, operandof(node.args[0]), operandof(node.args[1]), source);
        }
    }

    comparand operandof(int index) const {
        const ratoken& token = file_.node(index).first;
        comparand read;
        read.text = {file_.text(token), token.where};
        read.constant = token.kind == tokenkind::value;
        if (read.constant) {
            std::string_view text = read.text.text;
            read.value = trim(text.substr(1, text.size() - 2));
        }
        return read;
    }

    static shaped compare(nodekind kind, const comparand& first, const comparand& second,
                          const datatable& source) {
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

    const queryfile& file_;
    const std::vector<std::unique_ptr<datatable>>& tables_;
    std::string path_;
    // Hashes a name, held or looked up, the same way.
    struct namehash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::size_t, namehash, std::equal_to<>> tablenamed_;
    std::unordered_map<std::string_view, std::size_t> bound_;    // names bound so far
    std::unordered_map<std::string_view, std::size_t> namedat_;  // the first statement of a name
    std::vector<int> target_;  // for a name: the statement it stands for, else -1
    std::vector<shaped> shapes_;
    std::vector<shaped> inputs_;  // the input tables without rows, made when first needed
    std::vector<shaped> statementshapes_;
    std::vector<std::optional<failure>> statementfailures_;
    std::vector<std::vector<std::size_t>> uses_;  // the statements each statement uses
    std::shared_ptr<sourcemap> map_;
    bool eager_ = false;  // working out a whole statement's shape, not one a sugar needs
    int origin_ = -1;     // the sugar word being expanded
    place originplace_;
};

expansion expand(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
                 const std::string& path) {
    return expander(file, tables, path).run();
}

}  // namespace relquery
