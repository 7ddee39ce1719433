// Tests and lookups over the one table of command and condition words.
#include "query/words.h"

namespace relquery {

namespace {

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

}  // namespace

std::string_view wordof(nodekind kind) {
    for (const queryword& word : kCommandWords) {
        if (word.kind == kind) return word.text;
    }
    for (const queryword& word : kConditionWords) {
        if (word.kind == kind) return word.text;
    }
    return kind == nodekind::notacondition ? "NOT" : "table";
}

bool iscondition(nodekind kind) {
    return kind >= nodekind::EQ && kind <= nodekind::notacondition;
}

bool iscomparison(nodekind kind) {
    return kind >= nodekind::EQ && kind <= nodekind::GTE;
}

bool iscommand(std::string_view head) {
    return !commandin(head).empty();
}

bool islogicexpr(std::string_view head) {
    for (const queryword& word : kConditionWords) {
        if (contains(head, word.text)) return true;
    }
    return false;
}

std::string_view commandin(std::string_view head) {
    for (const queryword& word : kCommandWords) {
        if (contains(head, word.text)) return word.text;
    }
    return {};
}

std::string_view conditionin(std::string_view head) {
    std::string_view found;
    for (const queryword& word : kConditionWords) {
        if (contains(head, word.text)) found = word.text;
    }
    return found;
}

}  // namespace relquery
