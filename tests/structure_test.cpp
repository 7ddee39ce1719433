// The reader's facts and the lint's findings side by side on generated queries: names that
// hold quotes, values that hold commas, blanks, quotes and parentheses, and pieces built
// wrong on purpose (an operand too many or too few, a ")" missing or left over). The
// generator knows how each query is built; the reader must record that, its split must cut
// the operands the generator wrote, and the lint must warn exactly where the generator
// built something wrong.
#include "query/structure.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "passes/querylint.h"
#include "query/cutting.h"
#include "query/querytree.h"

using namespace relquery;

namespace {

// A call the generator wrote: where its head stands, how many operands it has, the first
// two as written, and whether it (or a call around it) was built wrong.
struct written {
    std::size_t head = 0;
    std::string word;
    std::size_t count = 0;
    std::string operands[2];
    bool wrong = false;
    bool insidewrong = false;
};

class generator {
  public:
    explicit generator(unsigned seed) : random_(seed) {}

    // A query, and the calls in it.
    std::string query(std::vector<written>& calls) {
        calls_ = &calls;
        text_.clear();
        expression(0, false);
        return text_;
    }

  private:
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

    // Table names may hold a quote and blanks anywhere but at their start and end.
    std::string tablename() {
        static const char* const kNames[] = {"R", "S", "R's", "O'Neil's", "Emp 2", "T_1"};
        return kNames[pick(std::size(kNames))];
    }
    std::string column() {
        static const char* const kColumns[] = {"a", "b", "dept", "c1"};
        return kColumns[pick(std::size(kColumns))];
    }
    // A value may hold commas, blanks, balanced parentheses and quotes, as long as no quote
    // inside it is followed by a comma or ")" (that quote would end it).
    std::string value() {
        static const char* const kPieces[] = {"x",    "CS",     ", ",      ",",   " ",  "(1)",
                                              "it's", "(a, b)", "O'Brien", "y z", "''x"};
        std::string text = "'";
        for (std::size_t n = pick(4); n > 0; --n) text += kPieces[pick(std::size(kPieces))];
        return text + "'";
    }

    // Writes head(operands...) with `count` operands, each written by `operand(k)`, an
    // extra or a missing one when the call is to be built wrong (only one, the table, when
    // the word takes at least `count`).
    template <typename each>
    void call(const std::string& word, std::size_t count, bool insidewrong, each operand,
              bool atleast = false) {
        std::size_t me = calls_->size();
        calls_->push_back({text_.size(), word, count, {}, false, insidewrong});
        bool wrong = !insidewrong && chance(6);
        if (wrong) {
            // One too many, or one too few where that leaves at least one.
            count = atleast ? 1 : count > 1 && chance(50) ? count - 1 : count + 1;
            (*calls_)[me].wrong = true;
            (*calls_)[me].count = count;
        }
        text_ += word + "(";
        for (std::size_t k = 0; k < count; ++k) {
            if (k > 0) text_ += chance(50) ? ", " : ",";
            std::size_t start = text_.size();
            operand(k, insidewrong || wrong);
            if (k < 2) (*calls_)[me].operands[k] = text_.substr(start);
        }
        text_ += ")";
    }

    void expression(int depth, bool insidewrong) {
        std::size_t kind = depth >= 3 ? 0 : pick(5);
        switch (kind) {
            case 0:
                text_ += tablename();
                return;
            case 1: {
                static const char* const kTwo[] = {"union", "minus", "product"};
                return call(kTwo[pick(3)], 2, insidewrong,
                            [&](std::size_t, bool wrong) { expression(depth + 1, wrong); });
            }
            case 2:
                return call(
                    "project", 2 + pick(2), insidewrong,
                    [&](std::size_t k, bool wrong) {
                        if (k == 0) return expression(depth + 1, wrong);
                        text_ += column();
                    },
                    true);
            default:
                return call("select", 2, insidewrong, [&](std::size_t k, bool wrong) {
                    if (k == 0) return expression(depth + 1, wrong);
                    condition(depth + 1, wrong);
                });
        }
    }

    void condition(int depth, bool insidewrong) {
        std::size_t kind = depth >= 4 ? 0 : pick(4);
        if (kind <= 1) {
            static const char* const kComparisons[] = {"EQ", "NEQ", "LT", "LTE", "GT", "GTE"};
            // A value stands second: first, a comma in it would end the first operand.
            return call(kComparisons[pick(6)], 2, insidewrong, [&](std::size_t k, bool) {
                text_ += k == 0 || chance(30) ? column() : value();
            });
        }
        if (kind == 2) {
            return call("NOT", 1, insidewrong,
                        [&](std::size_t, bool wrong) { condition(depth + 1, wrong); });
        }
        call(chance(50) ? "AND" : "OR", 2, insidewrong,
             [&](std::size_t, bool wrong) { condition(depth + 1, wrong); });
    }

    std::mt19937 random_;
    std::string text_;
    std::vector<written>* calls_ = nullptr;
};

std::map<std::size_t, const querynode*> byhead(const querytree& tree) {
    std::map<std::size_t, const querynode*> nodes;
    for (const querynode& node : tree.nodes()) nodes.emplace(node.head.offset, &node);
    return nodes;
}

// The lint's findings about operand counts, by the offset of the head they point at.
std::map<std::size_t, std::string> countfindings(const std::vector<finding>& findings) {
    std::map<std::size_t, std::string> found;
    for (const finding& each : findings) {
        const std::string& message = each.said.message;
        if (message.find(" takes ") == std::string::npos &&
            message.find(" needs ") == std::string::npos) {
            continue;
        }
        found.emplace(static_cast<std::size_t>(each.said.where.column - 1), message);
    }
    return found;
}

std::string countword(std::size_t count) {
    static const char* const kWords[] = {"none", "one", "two", "three", "four", "five"};
    return kWords[count];
}

TEST(structure, readerAndLintAgreeOnGeneratedQueries) {
    generator make(20241215);
    int wrongcalls = 0, quotednames = 0, commavalues = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<written> calls;
        std::string query = make.query(calls);
        SCOPED_TRACE(query);
        querytree tree(query);
        std::vector<finding> findings = lintquery(tree, {});
        std::map<std::size_t, const querynode*> nodes = byhead(tree);
        std::map<std::size_t, std::string> counts = countfindings(findings);
        bool anywrong = false;
        for (const written& call : calls) {
            if (call.insidewrong) continue;
            SCOPED_TRACE(call.word + " at " + std::to_string(call.head));
            anywrong = anywrong || call.wrong;
            wrongcalls += call.wrong;
            auto node = nodes.find(call.head);
            ASSERT_NE(node, nodes.end());
            EXPECT_EQ(wordof(node->second->kind), call.word);
            // The reader counts what the generator wrote.
            EXPECT_EQ(tree.written(*node->second), call.count);
            auto said = counts.find(call.head);
            if (call.wrong) {
                ASSERT_NE(said, counts.end());
                EXPECT_NE(said->second.find("found " + countword(call.count)), std::string::npos)
                    << said->second;
                continue;
            }
            EXPECT_EQ(said, counts.end()) << said->second;
            // Its split cuts the operands as they were written: the quote rule and the split
            // at the first comma with balanced parentheses agree.
            EXPECT_FALSE(node->second->fellback);
            // (The second piece of project is its whole column list.)
            std::size_t cut = call.count == 2 ? 2 : 1;
            ASSERT_GE(node->second->operandcount, cut);
            for (std::size_t k = 0; k < cut; ++k) {
                EXPECT_EQ(tree.text(node->second->operands[k]), call.operands[k]);
            }
            quotednames += call.operands[0].find('\'') != std::string::npos;
            commavalues += call.count == 2 && call.operands[1].front() == '\'' &&
                           call.operands[1].find(',') != std::string::npos;
        }
        EXPECT_FALSE(tree.unbalanced());
        // A query built right draws no finding at all.
        if (!anywrong) {
            EXPECT_TRUE(findings.empty()) << findings.front().said.message;
        }
    }
    // The generator reaches the cases it is for.
    EXPECT_GT(wrongcalls, 50);
    EXPECT_GT(quotednames, 50);
    EXPECT_GT(commavalues, 20);
}

// A ")" taken away or added: the reader finds the imbalance where it is, and the lint says
// it first.
TEST(structure, imbalanceIsFoundWhereThePieceWasCut) {
    generator make(7);
    int cut = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<written> calls;
        std::string query = make.query(calls);
        if (calls.empty()) continue;
        SCOPED_TRACE(query);
        bool unclosed = round % 2 == 0;
        std::size_t at = query.find('(');
        if (unclosed) {
            query.pop_back();
        } else {
            at = query.size();
            query += ")";
        }
        querytree tree(query);
        const std::optional<imbalance>& found = tree.unbalanced();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->unclosed, unclosed);
        EXPECT_EQ(found->at, at);
        std::vector<finding> findings = lintquery(tree, {});
        ASSERT_FALSE(findings.empty());
        EXPECT_TRUE(findings.front().wholequery);
        EXPECT_NE(findings.front().said.message.find("do not balance"), std::string::npos)
            << findings.front().said.message;
        ++cut;
    }
    EXPECT_GT(cut, 200);
}

// The quote rule on its own: which quotes open and close a value, which commas separate
// operands, and where a quote opens a value that nothing closes.
TEST(structure, quotesOpenOnlyAtAnOperandsStart) {
    struct example {
        const char* text;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> quotes;
        std::uint32_t commas;  // in the first group
        std::optional<std::size_t> unclosed;
    };
    const example examples[] = {
        {"union(R's, S's)", {}, 1, std::nullopt},
        {"EQ(a, 'x, y')", {{6, 11}}, 1, std::nullopt},
        {"EQ(a, 'x', 'y')", {{6, 8}, {11, 13}}, 2, std::nullopt},
        {"EQ(a, 'O'Brien' )", {{6, 14}}, 1, std::nullopt},
        {"EQ(a, 'it's'), b)", {{6, 11}}, 1, std::nullopt},
        {"EQ(a, 'it's), b)", {}, 1, 6},
        {"EQ(a, 'x)", {}, 1, 6},
        {"EQ(a,'')", {{5, 6}}, 1, std::nullopt},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.text);
        structure read(e.text);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> quotes;
        for (const quotedvalue& q : read.quotes()) quotes.emplace_back(q.open, q.close);
        EXPECT_EQ(quotes, e.quotes);
        ASSERT_FALSE(read.groups().empty());
        EXPECT_EQ(read.groups().front().commas, e.commas);
        EXPECT_EQ(read.unclosedquote(), e.unclosed);
    }
}

}  // namespace
