// The words of the query language, in one table: the six command words and the nine
// condition words, with what a node of each is evaluated as.
#pragma once

#include <cstdint>
#include <string_view>

namespace relquery {

// What a node of the query tree is evaluated as.
enum class nodekind : std::uint8_t {
    table,  // a table name, looked up when evaluated
    // the commands
    unite,
    minus,
    product,
    project,
    rename,
    select,
    // the conditions
    EQ,
    NEQ,
    LT,
    LTE,
    GT,
    GTE,
    AND,
    OR,
    NOT,
    // pieces that cannot be evaluated; evaluation raises their error when it reaches them
    notacondition,  // a condition whose head holds no condition word
    toodeep,        // a piece nested deeper than the evaluator goes
};

struct queryword {
    std::string_view text;
    nodekind kind;
};

// In the order heads are compared with them, which is also the order suggestions list them.
inline constexpr queryword kCommandWords[] = {
    {"union", nodekind::unite},     {"minus", nodekind::minus},   {"product", nodekind::product},
    {"project", nodekind::project}, {"rename", nodekind::rename}, {"select", nodekind::select},
};
inline constexpr queryword kConditionWords[] = {
    {"EQ", nodekind::EQ},   {"NEQ", nodekind::NEQ}, {"LT", nodekind::LT},
    {"LTE", nodekind::LTE}, {"GT", nodekind::GT},   {"GTE", nodekind::GTE},
    {"AND", nodekind::AND}, {"OR", nodekind::OR},   {"NOT", nodekind::NOT},
};

// The word a node of that kind is evaluated as ("union", "EQ"), or "table" for a table name.
std::string_view wordof(nodekind kind);
bool iscondition(nodekind kind);
bool iscomparison(nodekind kind);

// True when a command word stands anywhere in the head, in exact case: "unions" and
// "union " pass, "Union" does not.
bool iscommand(std::string_view head);
// True when a condition word stands anywhere in the head, in exact case.
bool islogicexpr(std::string_view head);
// The command word a head holds: the first of the table that it contains, or null.
const queryword* commandin(std::string_view head);
// The condition word a head holds: the last of the table that it contains ("GTE" for a head
// holding both "GT" and "GTE"), or null.
const queryword* conditionin(std::string_view head);

}  // namespace relquery
