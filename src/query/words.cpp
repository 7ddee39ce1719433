// Tests and lookups over the one table of command and condition words.
#include "query/words.h"

namespace relquery {

namespace {

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

}  // namespace

// The table has no entry for notacondition, so it answers "NOT"; table and toodeep both come out
// as "table".
std::string_view wordof(nodekind kind) {
    if (const queryword* word = entryof(kind)) return word->text;
    return kind == nodekind::notacondition ? "NOT" : "table";
}

const queryword* entryof(nodekind kind) {
    // Sugar words are left out of the search because they carry the kind table: with them, a table
    // name would come back as "join".
    for (const queryword& word : kCommandWords) {
        if (word.kind == kind) return &word;
    }
    for (const queryword& word : kConditionWords) {
        if (word.kind == kind) return &word;
    }
    return nullptr;
}

bool iscondition(nodekind kind) {
    // Relies on the enum's order: EQ through NOT, then notacondition; toodeep stands after it and
    // is no condition.
    return kind >= nodekind::EQ && kind <= nodekind::notacondition;
}

bool iscomparison(nodekind kind) {
    return kind >= nodekind::EQ && kind <= nodekind::GTE;
}

bool iscommand(std::string_view head) {
    return commandin(head) != nullptr;
}

bool islogicexpr(std::string_view head) {
    return conditionin(head) != nullptr;
}

const queryword* commandin(std::string_view head) {
    for (const queryword& word : kCommandWords) {
        if (contains(head, word.text)) return &word;
    }
    return nullptr;
}

const queryword* conditionin(std::string_view head) {
    const queryword* found = nullptr;
    for (const queryword& word : kConditionWords) {
        // No early return, so later words win: "NEQ" also contains "EQ", and "NOTEQ" matches EQ
        // first but ends as NOT, the last entry, which the reader counts on.
        if (contains(head, word.text)) found = &word;
    }
    return found;
}

const queryword* commandnamed(std::string_view head) {
    for (const queryword& word : kFileCommands) {
        // Whole-head equality: "union " gives null here, though commandin finds a word in it.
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

std::string listed(std::span<const queryword> list, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A single word gets no joiner, two give "A or B", and an empty list gives empty text.
        if (i + 1 == list.size() && i > 0) {
            text.append(" ").append(last).append(" ");
        } else if (i > 0) {
            text.append(", ");
        }
        text.append(list[i].text);
    }
    return text;
}

}  // namespace relquery
