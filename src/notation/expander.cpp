// The expander: the statements the query uses written out in file order, each a fragment of
// the source map, names linked to the fragments of their statements and sugar words replaced
// by their constructions.
#include "notation/expander.h"

#include <functional>
#include <string_view>
#include <utility>

#include "diag/errors.h"
#include "notation/bound.h"
#include "notation/commands.h"
#include "table/limits.h"

namespace relquery {

namespace {

class expander {
  public:
    expander(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
             const std::string& path)
        : file_(file),
          bound_(std::make_shared<boundfile>(bindfile(file, tables, path))),
          map_(std::make_shared<sourcemap>(path)) {}

    expansion run() {
        const auto& statements = file_.statements();
        for (std::size_t s = 0; s < statements.size(); ++s) {
            map_->startfragment(statements[s].named ? file_.text(statements[s].name) : "");
            if (!bound_->statements[s].needed) continue;
            emit(statements[s].root, role::table);
        }
        expansion result;
        result.line = map_->finish(static_cast<int>(statements.size()) - 1);
        result.map = map_;
        result.warnings = std::move(bound_->warnings);
        result.shape = bound_->statements.back().schema;
        result.failed = bound_->failed;
        result.bound = bound_;
        return result;
    }

  private:
    // ---- Writing the one-line query.

    void emit(int index, role where) {
        const ranode& node = file_.node(index);
        if (node.shape != ranode::form::call) {
            int statement = bound_->node(index).statement;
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
        if (map_->size() <= activelimits.expansion) return;
        queryerror(diagid::file_expansion_too_long, where,
                   {std::to_string(activelimits.expansion >> 20)})
            .note("each use of a statement's name copies its whole expression")
            .raise();
    }

    // ---- The sugar words. Within one, what it makes points at its word.

    // The bound sugar word at `index`; its plan's failure ends the run here.
    const boundnode& planned(int index) const {
        const boundnode& bound = bound_->node(index);
        if (bound.failed) throw *bound.failed;
        return bound;
    }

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
        map_->open(file_.placeof(index), false, -1, index);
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
        planned(index);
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

    // natjoin(A, B) is project(select(product(A, rename(B, B(...))), EQ(s, s_2)), ...): the
    // shared columns compared with AND, the renamed copies projected away.
    void natjoin(int index) {
        const ranode& node = file_.node(index);
        const shapes::natural& plan = planned(index).natural;
        expanding(index, [&] {
            outercall(index, "project", [&] {
                madecall("select", [&] {
                    madecall("product", [&] {
                        emit(node.args[0], role::table);
                        map_->put(", ");
                        madecall("rename", [&] {
                            emit(node.args[1], role::table);
                            map_->put(", ");
                            madeheader(plan.name, plan.header, {});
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

    // divide(A, B) keeps the rows x of project(A, X), X being A's columns that B has not,
    // whose pairing with every row of B is in A: project(A, X) minus the x that miss a pair,
    // project(minus(product(project(A, X), B), A), X).
    void divide(int index) {
        const ranode& node = file_.node(index);
        const std::vector<std::string>& kept = planned(index).quotient;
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

    // rename(A, a -> x) is rename(A, A(x,b,...)): A's name and every column, in declaration
    // order, under its new name or its own.
    void renamebyname(int index) {
        const ranode& node = file_.node(index);
        const shapes::renaming& plan = planned(index).renaming;
        expanding(index, [&] {
            outercall(index, "rename", [&] {
                emit(node.args[0], role::table);
                map_->put(", ");
                madeheader(plan.name, plan.names, plan.fromfile);
            });
        });
    }

    const queryfile& file_;
    std::shared_ptr<boundfile> bound_;
    std::shared_ptr<sourcemap> map_;
    int origin_ = -1;  // the sugar word being expanded
    place originplace_;
};

}  // namespace

expansion expand(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
                 const std::string& path) {
    return expander(file, tables, path).run();
}

}  // namespace relquery
