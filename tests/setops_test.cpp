// Unions, differences and thinning over random queries, checked against a plain model of
// the operators, on one thread and on two. Unions that extend a temporary result in place,
// unions that join row maps, and the hash groups shared between threads all meet here.
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "table/rowset.h"

using namespace relquery;

namespace {

using row = std::vector<std::string>;  // values in column order: a, b

struct modeltable {
    std::string name;
    std::vector<row> rows;
};

// Texts joined with append: GCC 12 warns wrongly about chains of "+" on strings.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

std::vector<row> thinned(const std::vector<row>& rows) {
    std::set<row> seen;
    std::vector<row> kept;
    for (const row& r : rows) {
        if (seen.insert(r).second) kept.push_back(r);
    }
    return kept;
}

// Random queries over tables T0 ... T4 of the same columns, with their model results.
class querymaker {
  public:
    querymaker(unsigned seed, std::size_t maxrows, int values) : random_(seed) {
        for (int k = 0; k < 5; ++k) {
            modeltable table{join({"T", std::to_string(k)}), {}};
            std::size_t rows = pick(maxrows + 1);
            for (std::size_t r = 0; r < rows; ++r) {
                table.rows.push_back({std::to_string(pick(values)), pick(2) ? "x" : "yy"});
            }
            tables_.push_back(table);
        }
    }

    std::string input(const std::string& query) const {
        std::string text = join({query, "\n\n"});
        for (const modeltable& table : tables_) text += block(table.name, table.rows);
        return text;
    }

    // The output of a run: query line, the input tables, then the thinned result.
    std::string output(const std::string& query, const modeltable& result) const {
        return join({input(query), block(result.name, thinned(result.rows))});
    }

    // An expression and its model result; chains of unions nest to the right or the left.
    std::string expression(int depth, modeltable& result) {
        int kind = depth == 0 ? 0 : static_cast<int>(pick(7));
        if (kind == 0) {
            result = tables_[pick(tables_.size())];
            return result.name;
        }
        if (kind == 1) {
            modeltable source;
            std::string text = expression(depth - 1, source);
            result = {"S", source.rows};
            return join({"rename(", text, ", S(a,b))"});
        }
        if (kind == 2) {
            modeltable source;
            std::string text = expression(depth - 1, source);
            result = {source.name, {}};
            for (const row& r : source.rows) {
                if (r[1] != "x") result.rows.push_back(r);
            }
            return join({"select(", text, ", NEQ(b, 'x'))"});
        }
        if (kind == 3) {
            modeltable first, second;
            std::string right = expression(depth - 1, second);
            std::string left = expression(depth - 1, first);
            std::set<row> remove(second.rows.begin(), second.rows.end());
            result = {join({first.name, " - ", second.name}), {}};
            for (const row& r : first.rows) {
                if (!remove.count(r)) result.rows.push_back(r);
            }
            return join({"minus(", left, ", ", right, ")"});
        }
        if (kind == 4) {
            modeltable first, second;
            std::string right = expression(depth - 1, second);
            std::string left = expression(depth - 1, first);
            result = unite(first, second);
            return join({"union(", left, ", ", right, ")"});
        }
        // A chain of unions over several operands.
        std::size_t length = 2 + pick(6);
        std::vector<modeltable> operands(length);
        std::vector<std::string> texts(length);
        for (std::size_t i = 0; i < length; ++i) texts[i] = expression(depth - 1, operands[i]);
        if (kind == 5) {
            result = operands.back();
            std::string text = texts.back();
            for (std::size_t i = length - 1; i-- > 0;) {
                result = unite(operands[i], result);
                text = join({"union(", texts[i], ", ", text, ")"});
            }
            return text;
        }
        result = operands.front();
        std::string text = texts.front();
        for (std::size_t i = 1; i < length; ++i) {
            result = unite(result, operands[i]);
            text = join({"union(", text, ", ", texts[i], ")"});
        }
        return text;
    }

  private:
    std::size_t pick(std::size_t below) {
        return std::uniform_int_distribution<std::size_t>(0, below - 1)(random_);
    }

    static modeltable unite(const modeltable& first, const modeltable& second) {
        modeltable both{join({first.name, " U ", second.name}), first.rows};
        both.rows.insert(both.rows.end(), second.rows.begin(), second.rows.end());
        return both;
    }

    static std::string block(const std::string& name, const std::vector<row>& rows) {
        std::string text = join({name, "(a int, b char(2))\n"});
        for (const row& r : rows) text += join({r[0], ",'", r[1], "'\n"});
        text += '\n';
        return text;
    }

    std::mt19937 random_;
    std::vector<modeltable> tables_;
};

// One thread with the usual groups, and two threads with groups of two rows from the first
// row on, so that the threaded and grouped paths run on small tables.
const rowtuning kOneThread{SIZE_MAX, std::size_t{1} << 15};
const rowtuning kTwoThreads{1, 2};

std::string run(const std::string& input, const rowtuning& tuning) {
    std::string output, out, err;
    EXPECT_EQ(runonbytes(input, output, out, err, tuning), 0) << err;
    return output;
}

void checkrandomqueries(unsigned seeds, std::size_t maxrows, int values, int depth) {
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        querymaker maker(seed, maxrows, values);
        modeltable result;
        std::string query = maker.expression(depth, result);
        std::string input = maker.input(query);
        std::string expected = maker.output(query, result);
        SCOPED_TRACE(input);
        ASSERT_EQ(run(input, kOneThread), expected);
        ASSERT_EQ(run(input, kTwoThreads), expected);
    }
}

TEST(setops, smallRandomQueriesMatchTheModelOnOneAndTwoThreads) {
    checkrandomqueries(400, 12, 3, 4);
}

TEST(setops, largerTablesMatchTheModelOnOneAndTwoThreads) {
    checkrandomqueries(20, 3000, 400, 3);
}

}  // namespace

namespace {

// product(A, B) with repeated rows on both sides and column names that interleave, so the
// printed rows are made of pieces from both operands in turn.
TEST(setops, productOfTablesWithRepeatsMatchesTheModel) {
    std::mt19937 random(7);
    auto value = [&](int below) { return std::to_string(random() % below); };
    for (int round = 0; round < 30; ++round) {
        std::vector<row> a, b;  // a: (a, c), b: (b, d) in column order
        for (std::size_t i = random() % 12; i > 0; --i) a.push_back({value(3), value(2)});
        for (std::size_t i = random() % 12; i > 0; --i) b.push_back({value(2), value(3)});
        std::string input = "product(A, B)\n\nA(a int, c char(1))\n";
        for (const row& r : a) input += join({r[0], ",'", r[1], "'\n"});
        input += "\nB(b char(1), d int)\n";
        for (const row& r : b) input += join({"'", r[0], "',", r[1], "\n"});
        input += "\n";
        std::vector<row> product;
        for (const row& s : b) {
            for (const row& r : a) product.push_back({r[0], s[0], r[1], s[1]});
        }
        std::string expected = input + "AB(a int, b char(1), c char(1), d int)\n";
        for (const row& r : thinned(product)) {
            expected += join({r[0], ",'", r[1], "','", r[2], "',", r[3], "\n"});
        }
        expected += "\n";
        SCOPED_TRACE(input);
        ASSERT_EQ(run(input, kOneThread), expected);
        ASSERT_EQ(run(input, kTwoThreads), expected);
    }
}

}  // namespace
