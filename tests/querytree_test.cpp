// The reader: the nodes a query is read into, what each is evaluated as, and their places.
#include "query/querytree.h"

#include <gtest/gtest.h>

#include <string>

using namespace relquery;

namespace {

// The line is left out of the text, since checkplaces asserts that it is 1 throughout.
std::string placeof(const piece& part) {
    std::string text = std::to_string(part.where.column);
    text.append("+").append(std::to_string(part.where.length));
    return text;
}

// A node as "word@column+length", an odd head's text after "~", the operands between bars
// and the children in parentheses.
std::string shape(const querytree& tree, const querynode& node) {
    // The two kinds below get fixed names of this test, whatever wordof gives for them, so that
    // the expected shapes can tell them apart.
    std::string text(wordof(node.kind));
    if (node.kind == nodekind::notacondition) text = "notacondition";
    if (node.kind == nodekind::toodeep) text = "toodeep";
    // This place covers the node's whole text, not its head: "R(x)" gives table@1+4 although the
    // head is just R.
    text.append("@").append(placeof(tree.pieceof(node.text)));
    // oddword is read only under odd(). For "preselect(...)" the node is a select, so the text
    // goes on as "~preselect~select": the head as written, then the word found in it.
    if (node.odd()) {
        text.append("~").append(tree.text(node.head)).append("~").append(node.oddword->text);
    }
    if (node.kind == nodekind::table) text.append(" ").append(tree.text(node.head));
    // Empty operands are printed too, with length 0, so a missing one shows: "union(R)" gives
    // "||7+0 ||8+0".
    for (std::size_t k = 0; k < node.operandcount; ++k) {
        text.append(" |").append(tree.text(node.operands[k])).append("|");
        text += placeof(tree.pieceof(node.operands[k]));
    }
    // A node can have more operands than children. The column list of a project and the header of
    // a rename stay text, so these nodes show two operands and one child.
    const querynode* first = tree.child(node, 0);
    const querynode* second = tree.child(node, 1);
    if (first) {
        text += " (" + shape(tree, *first);
        if (second) text += ", " + shape(tree, *second);
        text += ")";
    }
    return text;
}

// Every piece of every node is the substring of the query that its place names, and every
// child points back at its parent.
void checkplaces(const querytree& tree) {
    const std::string& query = tree.query();
    // Walking the flat node list checks the places of all nodes without following the links
    // between them; the links are checked at the end of each round.
    for (std::size_t i = 0; i < tree.nodes().size(); ++i) {
        const querynode& node = tree.nodes()[i];
        std::vector<piece> pieces = {tree.pieceof(node.text), tree.pieceof(node.head)};
        for (std::size_t k = 0; k < node.operandcount; ++k) {
            pieces.push_back(tree.pieceof(node.operands[k]));
        }
        for (const piece& part : pieces) {
            // A failed ASSERT returns from checkplaces but not from the test that called it, so
            // the caller goes on with its next example.
            ASSERT_EQ(part.where.line, 1);
            // Columns count from 1 and substr from 0. The empty query has an empty piece at column
            // 1, where substr(0, 0) is still valid and gives ""; a place beyond the end would
            // throw std::out_of_range.
            ASSERT_EQ(
                query.substr(static_cast<std::size_t>(part.where.column - 1), part.where.length),
                part.text);
        }
        for (int which : {0, 1}) {
            if (const querynode* child = tree.child(node, which)) {
                // Addresses are compared, not contents, so parent must return the very element of
                // nodes() that the loop holds.
                EXPECT_EQ(tree.parent(*child), &node);
            }
        }
    }
}

TEST(querytree, readsEveryHeadAsTheEvaluatorTakesIt) {
    struct example {
        const char* query;
        const char* shape;
    };
    // Quotes shield neither commas nor parentheses. In "select(R, EQ('x,y', a))" the comparison
    // splits at the comma in column 16, giving 'x at 14+2 and the rest at 17+5. In "select(R,
    // EQ(a, '('))" the quoted parenthesis upsets the balance, so the select splits at column 15
    // instead of column 9.
    const example examples[] = {
        {"R", "table@1+1 R"},
        {"  R  ", "table@3+1 R"},
        {"R(x)", "table@1+4 R"},
        {"", "table@1+0 "},
        {"UNION(R, S)", "table@1+11 UNION"},
        {"union(R, S)", "union@1+11 |R|7+1 |S|10+1 (table@7+1 R, table@10+1 S)"},
        {"product(R , S)", "product@1+14 |R|9+1 |S|13+1 (table@9+1 R, table@13+1 S)"},
        {"project(select(R, EQ(a, '3')), a)",
         "project@1+33 |select(R, EQ(a, '3'))|9+21 |a|32+1 (select@9+21 |R|16+1 |EQ(a, "
         "'3')|19+10 (table@16+1 R, EQ@19+10 |a|22+1 |'3'|25+3))"},
        {"rename(R, S(x, y))", "rename@1+18 |R|8+1 |S(x, y)|11+7 (table@8+1 R)"},
        // A blank before "(" or a longer word: read as select, with the word it holds.
        {"union (R, S)",
         "select@1+12~union ~union |R|8+1 |S|11+1 (table@8+1 R, notacondition@11+1)"},
        {"preselect(R, NOTX(EQ(a, b)))",
         "select@1+28~preselect~select |R|11+1 |NOTX(EQ(a, b))|14+14 (table@11+1 R, "
         "NOT@14+14~NOTX~NOT |EQ(a, b)|19+8 (EQ@19+8 |a|22+1 |b|25+1))"},
        {"unions", "select@1+6~unions~union ||1+0 ||6+0 (table@1+0 , notacondition@6+0)"},
        // Conditions: NOT takes its whole argument text; other odd heads are NOT of the
        // first operand.
        {"select(R, NOT( EQ(a, '1')))",
         "select@1+27 |R|8+1 |NOT( EQ(a, '1'))|11+16 (table@8+1 R, NOT@11+16 | EQ(a, "
         "'1')|15+11 (NOT@15+11~ EQ~EQ |a|19+1 (notacondition@19+1)))"},
        {"select(R, XEQ(a, b))",
         "select@1+20 |R|8+1 |XEQ(a, b)|11+9 (table@8+1 R, NOT@11+9~XEQ~EQ |a|15+1 "
         "(notacondition@15+1))"},
        {"select(R, GTE(a, '1'))",
         "select@1+22 |R|8+1 |GTE(a, '1')|11+11 (table@8+1 R, GTE@11+11 |a|15+1 |'1'|18+3)"},
        {"select(R, OR(EQ(a, '1'), AND(LT(b, c), NEQ(d, e))))",
         "select@1+51 |R|8+1 |OR(EQ(a, '1'), AND(LT(b, c), NEQ(d, e)))|11+40 (table@8+1 R, "
         "OR@11+40 |EQ(a, '1')|14+10 |AND(LT(b, c), NEQ(d, e))|26+24 (EQ@14+10 |a|17+1 "
         "|'1'|20+3, AND@26+24 |LT(b, c)|30+8 |NEQ(d, e)|40+9 (LT@30+8 |b|33+1 |c|36+1, "
         "NEQ@40+9 |d|44+1 |e|47+1)))"},
        {"select(R, eq(a, '1'))",
         "select@1+21 |R|8+1 |eq(a, '1')|11+10 (table@8+1 R, notacondition@11+10)"},
        // The last character is dropped whatever it is; unbalanced splits stay untrimmed.
        {"union(R, S)x", "union@1+12 |R|7+1 |S)|10+2 (table@7+1 R, table@10+2 S))"},
        {"select(R, EQ(a, '('))",
         "select@1+21 |R, EQ(a|8+7 | '(')|16+5 (table@8+7 R, EQ, notacondition@17+4)"},
        {"select(R, EQ('x,y', a))",
         "select@1+23 |R|8+1 |EQ('x,y', a)|11+12 (table@8+1 R, EQ@11+12 |'x|14+2 |y', "
         "a|17+5)"},
        {"union(R)", "union@1+8 ||7+0 ||8+0 (table@7+0 , table@8+0 )"},
        {"union(R, S, T)", "union@1+14 |R|7+1 |S, T|10+4 (table@7+1 R, table@10+4 S, T)"},
        {"select(R, NOT(EQ(a, '1') ))",
         "select@1+27 |R|8+1 |NOT(EQ(a, '1') )|11+16 (table@8+1 R, NOT@11+16 |EQ(a, '1') "
         "|15+11 (EQ@15+11 |a|18+1 |'1')|21+4))"},
        {"(R)", "table@1+3 "},
    };
    // The shape proves how the nodes nest, and checkplaces then proves the places against the
    // query itself, so a wrong column typed into an expected shape cannot pass.
    for (const auto& e : examples) {
        SCOPED_TRACE(e.query);
        querytree tree(e.query);
        EXPECT_EQ(shape(tree, tree.root()), e.shape);
        checkplaces(tree);
    }
}

// The operands that operators read as text: column lists, rename headers, comparison operands.
TEST(querytree, readsTheTextOperandsAsTheOperatorsUseThem) {
    auto texts = [](const std::vector<piece>& pieces) {
        std::vector<std::string> all;
        for (const piece& part : pieces) all.emplace_back(part.text);
        return all;
    };
    using names = std::vector<std::string>;
    {
        // Names lose the blanks around them, and two commas in a row leave an empty name in the
        // list rather than being skipped. The second name, b, stands in column 17, so its place is
        // that of the trimmed text.
        querytree tree("project(R,  a , b,,c )");
        EXPECT_EQ(texts(tree.columnlist(tree.root())), (names{"a", "b", "", "c"}));
        EXPECT_EQ(tree.columnlist(tree.root())[1].where.column, 17);
    }
    // Unlike a project's column list, a header keeps the blanks inside its parentheses: "S(x, y)"
    // names the columns "x" and " y". Blanks around the whole header do go.
    struct header {
        const char* query;
        const char* name;
        names columns;
    };
    const header headers[] = {
        {"rename(R, S(x, y))", "S", {"x", " y"}},
        {"rename(R,  S(x,y)  )", "S", {"x", "y"}},
        {"rename(R, S(x, y]))", "S", {"x", " y]"}},  // the last character goes, whatever it is
        {"rename(R, Sx)", "Sx", {"S"}},              // no "(": the header less its last byte
        {"rename(R, S()", "S", {""}},
    };
    for (const auto& e : headers) {
        SCOPED_TRACE(e.query);
        querytree tree(e.query);
        EXPECT_EQ(tree.renamed(tree.root()).name, e.name);
        EXPECT_EQ(texts(tree.renamed(tree.root()).columns), e.columns);
        checkplaces(tree);
    }
    // For a constant, the text keeps its quotes and inner blanks while the value loses both: ' x '
    // gives x. The column, 19, is that of the opening quote.
    querytree tree("select(R, EQ( a , ' x ' ))");
    // Child 0 of a select is its source and child 1 its condition; the dereference relies on the
    // condition having been read.
    const querynode& compare = *tree.child(tree.root(), 1);
    EXPECT_EQ(tree.compared(compare)[0].text.text, "a");
    EXPECT_FALSE(tree.compared(compare)[0].constant);
    EXPECT_EQ(tree.compared(compare)[1].text.text, "' x '");
    EXPECT_TRUE(tree.compared(compare)[1].constant);
    EXPECT_EQ(tree.compared(compare)[1].value, "x");
    EXPECT_EQ(tree.compared(compare)[1].text.where.column, 19);
}

// Reading stops at the depth the evaluator refuses, with a node that says so.
TEST(querytree, readsNoDeeperThanTheLimit) {
    // The unions nest in the second operand. With the root at depth 1, the last union stands at
    // kMaxDepth and the innermost R one level below it, the first depth to be refused.
    std::string query;
    for (int i = 0; i < querytree::kMaxDepth; ++i) query += "union(R, ";
    query += "R" + std::string(querytree::kMaxDepth, ')');
    querytree tree(query);
    const querynode* node = &tree.root();
    int depth = 1;
    // The walk ends at a node without a second child, so the refused node must have none, or the
    // count would go past kMaxDepth + 1.
    while (tree.child(*node, 1)) {
        node = tree.child(*node, 1);
        ++depth;
    }
    EXPECT_EQ(depth, querytree::kMaxDepth + 1);
    EXPECT_EQ(node->kind, nodekind::toodeep);
    // The refused node still holds its text, here the innermost R.
    EXPECT_EQ(tree.text(node->head), "R");
}

TEST(querytree, knowsWhereParenthesesFailToBalance) {
    EXPECT_FALSE(querytree("union(R, S)").unbalanced());
    // Three parentheses open and two close. The inner two pair up, which leaves the one after
    // "union" unclosed; at is its offset counted from 0, hence 5, where a column would be 6.
    querytree open("union(R, select(S, EQ(a, '1'))");
    // This must be an ASSERT, because the next lines dereference the result.
    ASSERT_TRUE(open.unbalanced());
    EXPECT_TRUE(open.unbalanced()->unclosed);
    EXPECT_EQ(open.unbalanced()->at, 5u);
}

}  // namespace
