// Writes the page's word lists as a JavaScript module, from the word table the evaluator
// reads with: web/build.sh runs it into web/src/words.js before the page is bundled, so the
// page's completions and colours know exactly the words relquery knows.
#include <iostream>
#include <string>
#include <string_view>

#include "query/words.h"

namespace {

using relquery::queryword;

// A JavaScript string literal: double quotes, with what JSON escapes escaped.
std::string literal(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// { word: "help", ... }, each word's file help in place of its help when `infile`.
template <typename list>
void helps(std::ostream& out, const char* name, const list& words, bool infile) {
    out << "export const " << name << " = {\n";
    for (const queryword& word : words) {
        std::string_view help = infile && !word.filehelp.empty() ? word.filehelp : word.help;
        out << "  " << word.text << ": " << literal(help) << ",\n";
    }
    out << "};\n";
}

}  // namespace

int main() {
    std::ostream& out = std::cout;
    out << "// Generated from src/query/words.h by web/tools/wordsjs.cpp (web/build.sh runs it): "
           "do not edit.\n\n";
    out << "// The one-line query's commands and conditions, with the shape of their operands as "
           "the\n// completion shows it.\n";
    helps(out, "commands", relquery::kCommandWords, false);
    helps(out, "conditions", relquery::kConditionWords, false);
    out << "// The commands of query files: the one-line query's and the sugar words.\n";
    helps(out, "notationcommands", relquery::kFileCommands, true);
    out << "// The conditions that compare two operands.\nexport const comparisons = new Set([";
    bool first = true;
    for (const queryword& word : relquery::kConditionWords) {
        if (!word.iscomparison()) continue;
        out << (first ? "" : ", ") << literal(word.text);
        first = false;
    }
    out << "]);\n";
    return out ? 0 : 1;
}
