// The resolver: statements checked in file order, each name bound only after its statement,
// then the statements the query reaches through names.
#include "notation/resolver.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "diag/suggest.h"
#include "notation/commands.h"

namespace relquery {

namespace {

// Walks each statement's expression from its root down, handing every node the role its place
// demands, and records in found_ which statement a name stands for. Statements are checked in file
// order and bound_ grows as they pass, so a name can only reach an earlier statement. The walk
// also fills uses_, from which reachable() works out the needed flags and the warnings once all
// checks have passed. The first mistake raises, so no half-filled resolution is returned.
class resolver {
  public:
    resolver(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables)
        : file_(file), uses_(file.statements().size()) {
        for (const auto& table : tables) {
            if (tablenamed_.emplace(table->tablename()).second) {
                tablenames_.push_back(table->tablename());
            }
        }
        // One entry for each node, whatever its form. An entry stays -1 unless resolve() binds the
        // node to a statement, so -1 on a name in a table's place means an input table.
        found_.target.assign(file.nodecount(), -1);
    }

    // Moves found_ out at the end, so a resolver runs once.
    resolution run() {
        const auto& statements = file_.statements();
        // Filled before any check, so that the error for an unknown name can tell when a later
        // statement bears it. emplace keeps the first statement of a repeated name.
        for (std::size_t s = 0; s < statements.size(); ++s) {
            if (statements[s].named) namedat_.emplace(file_.text(statements[s].name), s);
        }
        for (std::size_t s = 0; s < statements.size(); ++s) checkstatement(s);
        reachable();
        return std::move(found_);
    }

  private:
    // A statement's own name is bound only after it: its expression cannot use it.
    void checkstatement(std::size_t s) {
        const rastatement& statement = file_.statements()[s];
        std::string_view name = statement.named ? file_.text(statement.name) : "";
        // Tested before the expression, so a taken name is reported ahead of any mistake inside
        // the statement. An unnamed statement is looked up too, but statement.named keeps it from
        // clashing.
        if (auto first = bound_.find(name); statement.named && first != bound_.end()) {
            queryerror(diagid::file_name_taken, statement.name.where, {quoted(name)})
                .note("named first here", file_.statements()[first->second].name.where)
                .raise();
        }
        checkexpression(statement.root, role::table, s);
        if (statement.named) bound_.emplace(name, s);
    }

    // Arrows are refused in every role, which is why checkrename() tests its arrows itself and
    // never passes them here.
    void checkexpression(int index, role where, std::size_t statement) {
        const ranode& node = file_.node(index);
        if (node.shape == ranode::form::arrow) {
            queryerror(diagid::file_arrow_outside_rename, file_.placeof(index)).raise();
        }
        switch (where) {
            case role::table:
                return checktable(index, statement);
            case role::condition:
                return checkcondition(index, statement);
            case role::operand:
                // A name and a value both pass. Whether the name is a column depends on the table
                // being filtered, which is not known at this point.
                if (node.shape == ranode::form::call) {
                    queryerror(diagid::file_comparison_operand, file_.placeof(index)).raise();
                }
                return;
            case role::column:
                if (node.shape != ranode::form::name) {
                    queryerror(diagid::file_column_expected, file_.placeof(index)).raise();
                }
                return;
        }
    }

    void checktable(int index, std::size_t statement) {
        const ranode& node = file_.node(index);
        if (node.shape == ranode::form::value) {
            queryerror(diagid::file_value_as_table, node.first.where).raise();
        }
        if (node.shape == ranode::form::name) return resolve(index, statement);
        const commandword* word = commandnamed(file_.text(node.first));
        if (!word) notacommand(node);
        std::size_t count = node.args.size();
        // With atleastinfile, operands is a minimum: a word with 2 operands takes 2, 3 or more,
        // but not 1. Otherwise the count must match exactly. This has to come first, since the
        // lines below index args without another test.
        if (word->atleastinfile ? count < word->operands : count != word->operands) {
            queryerror(diagid::file_operand_count, node.first.where,
                       {word->text, word->form,
                        std::to_string(count) + (count == 1 ? " operand" : " operands")})
                .raise();
        }
        // The first operand is a table for every command, and it is checked before the rest so
        // that mistakes surface from left to right.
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
        // The header form needs exactly two operands. rename(A, S(x, y)) is taken here, while
        // rename(A, S(x), b -> y) falls through to the loop, which refuses S(x) for not being an
        // arrow.
        const ranode& header = file_.node(node.args[1]);
        if (header.shape == ranode::form::call && node.args.size() == 2) {
            if (header.args.empty()) {
                queryerror(diagid::file_empty_header, header.second.where).raise();
            }
            // The statement number is unused in the column role, so 0 serves.
            for (int name : header.args) checkexpression(name, role::column, 0);
            return;
        }
        for (std::size_t k = 1; k < node.args.size(); ++k) {
            if (file_.node(node.args[k]).shape != ranode::form::arrow) {
                queryerror(diagid::file_rename_form, file_.placeof(node.args[k])).raise();
            }
        }
    }

    // Tries the most telling explanation first: a condition word, then an earlier statement, then
    // an input table, and last a misspelt command. Every path ends in a raise, and checktable()
    // relies on that when it goes on to read through word.
    [[noreturn]] void notacommand(const ranode& node) {
        std::string_view head = file_.text(node.first);
        place where = node.first.where;
        if (conditionnamed(head)) {
            queryerror(diagid::file_condition_as_table, where, {quoted(head)}).raise();
        }
        if (auto named = bound_.find(head); named != bound_.end()) {
            queryerror(diagid::file_statement_called, where, {quoted(head)})
                .note("named here",
                      file_.statements()[static_cast<std::size_t>(named->second)].name.where)
                .raise();
        }
        if (tablenamed_.count(head)) {
            queryerror(diagid::file_table_called, where, {quoted(head)}).raise();
        }
        std::vector<std::string_view> words;
        for (const commandword& word : kCommands) words.push_back(word.text);
        std::vector<std::string> closest = closestnames(head, words);
        queryerror problem(diagid::file_not_a_command, where, {quoted(head)});
        problem.note(didyoumean(closest));
        if (closest.empty()) {
            problem.note("the commands are " + listed(kCommands, "and"));
        }
        problem.raise();
    }

    // A name in a table's position stands for an earlier statement of that name, or else
    // for the first input table of that name.
    void resolve(int index, std::size_t statement) {
        const ranode& node = file_.node(index);
        std::string_view name = file_.text(node.first);
        if (auto named = bound_.find(name); named != bound_.end()) {
            // The lookup in bound_ comes before the one in tablenamed_, so a statement hides an
            // input table of the same name. Using one statement twice, as in union(T, T), adds it
            // to uses_ twice, which only sets the same flag again.
            found_.target[static_cast<std::size_t>(index)] = static_cast<int>(named->second);
            uses_[statement].push_back(named->second);
            return;
        }
        if (tablenamed_.count(name)) {
            // Such a table is refused where it is used, not when it is loaded, so a query that
            // leaves it alone still runs.
            if (const queryword* word = commandin(name)) {
                queryerror(diagid::file_table_holds_command, node.first.where,
                           {quoted(word->text), quoted(name)})
                    .raise();
            }
            return;
        }
        std::vector<std::string_view> names;
        for (const std::string& table : tablenames_) names.push_back(table);
        // Later statements are not suggested, since even their right spelling could not be used
        // here.
        for (std::size_t earlier = 0; earlier < statement; ++earlier) {
            const rastatement& named = file_.statements()[earlier];
            if (named.named) names.push_back(file_.text(named.name));
        }
        queryerror problem(diagid::file_unknown_name, node.first.where, {quoted(name)});
        problem.note(didyoumean(closestnames(name, names)));
        // Whatever namedat_ finds here is this statement or a later one, as an earlier one would
        // be in bound_. If statement 3 uses a name first given to statement 5, the note points at
        // 5; if it is given to 3 itself, the note says so.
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
            queryerror(diagid::file_not_a_condition_form, node.first.where, {quoted(head)}).raise();
        }
        const queryword* word = conditionnamed(head);
        if (!word) {
            std::vector<std::string_view> words;
            for (const queryword& known : kConditionWords) words.push_back(known.text);
            std::vector<std::string> closest = closestnames(head, words);
            queryerror problem(commandnamed(head) ? diagid::file_command_as_condition
                                                  : diagid::file_not_a_condition_word,
                               node.first.where, {quoted(head)});
            problem.note(didyoumean(closest));
            if (closest.empty()) {
                problem.note("a condition starts with " + listed(kConditionWords, "or"));
            }
            problem.raise();
        }
        // The count is exact for a condition, with no form that takes more.
        if (node.args.size() != word->operands) {
            queryerror(diagid::file_operand_count, node.first.where,
                       {head, word->form,
                        std::to_string(node.args.size()) +
                            (node.args.size() == 1 ? " operand" : " operands")})
                .raise();
        }
        // Words that combine conditions recurse until comparisons are reached, so NOT(AND(EQ(a,
        // b), LT(a, c))) ends in two operand checks.
        if (!iscomparison(word->kind)) {
            for (int inner : node.args) checkexpression(inner, role::condition, statement);
            return;
        }
        checkexpression(node.args[0], role::operand, statement);
        checkexpression(node.args[1], role::operand, statement);
        // The one-line reader splits a comparison at its first comma.
        const ranode& first = file_.node(node.args[0]);
        // Only the first operand matters: EQ('x,y', a) would be cut inside the value, into 'x and
        // y', a, while EQ(a, 'x,y') is cut after the a as meant.
        if (first.shape == ranode::form::value &&
            file_.text(first.first).find(',') != std::string_view::npos) {
            queryerror(diagid::file_comma_value_first, first.first.where)
                .note("write the column first, as in EQ(a, 'x,y')")
                .raise();
        }
    }

    // The statements the query uses, directly or through other statements; each of the
    // others earns a warning.
    void reachable() {
        const auto& statements = file_.statements();
        std::vector<bool>& needed = found_.needed;
        needed.assign(statements.size(), false);
        // The last statement is the query itself, so the file must hold at least one.
        needed.back() = true;
        // One pass from the end is enough: a use points to an earlier statement, so every user of
        // s has been seen before s is reached. With three statements where the last uses only the
        // first, the flags become true, false, true, and the middle one is warned about.
        for (std::size_t s = statements.size(); s-- > 0;) {
            if (!needed[s]) continue;
            for (std::size_t used : uses_[s]) needed[used] = true;
        }
        for (std::size_t s = 0; s + 1 < statements.size(); ++s) {
            if (needed[s]) continue;
            const rastatement& unused = statements[s];
            found_.warnings.push_back(
                unused.named ? aboutplace(diagid::unused_statement, unused.name.where,
                                          {quoted(file_.text(unused.name))})
                             : aboutplace(diagid::unnamed_statement, file_.placeof(unused.root)));
        }
    }

    const queryfile& file_;
    // Hashes a name, held or looked up, the same way.
    struct namehash {
        using is_transparent = void;
        // Together with std::equal_to<>, this lets tablenamed_ be searched by a string_view
        // without building a std::string.
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_set<std::string, namehash, std::equal_to<>> tablenamed_;
    std::vector<std::string> tablenames_;  // each name once, in file order, for suggestions
    // The keys are views of the file's text, not copies, so the file must outlive the resolver.
    std::unordered_map<std::string_view, std::size_t> bound_;    // names bound so far
    std::unordered_map<std::string_view, std::size_t> namedat_;  // the first statement of a name
    std::vector<std::vector<std::size_t>> uses_;  // the statements each statement uses
    resolution found_;
};

}  // namespace

resolution resolve(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables) {
    return resolver(file, tables).run();
}

}  // namespace relquery
