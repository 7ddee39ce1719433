/*
 * Builds the text that explains one diagnostic. The explanation table holds the prose and a wrong
 * and a right example, while the catalogue holds the level, group and form; explaindiagnostic
 * joins the two by ID and lets showexample lay out each example as files and a command.
 */
#include "diag/explanations.h"

#include <cctype>

#include "diag/catalogue.h"

namespace relquery {

namespace {

// The tables most examples run over.
#define TABLES "\n\nR(a int, b char(8))\n1,'x'\n2,'y'\n\nS(c int)\n1\n"

constexpr explanation kExplanations[] = {
#define EXPLAIN(id, text, runnable, wrongin, wrongfile, wrongopts, rightin, rightfile, rightopts) \
    {id, text, runnable, {wrongin, wrongfile, wrongopts}, {rightin, rightfile, rightopts}},
#include "diag/explanations.def"
#undef EXPLAIN
};

#undef TABLES

// Each line of `lines`, indented.
void indented(std::string& text, std::string_view lines) {
    while (!lines.empty()) {
        std::size_t feed = lines.find('\n');
        text.append("      ").append(lines.substr(0, feed)).append("\n");
        // Without a line feed the rest is the last line. Text that ends in a feed gets no extra
        // empty line: "a\nb\n" gives two lines, while "a\n\nb" keeps its blank one.
        lines.remove_prefix(feed == std::string_view::npos ? lines.size() : feed + 1);
    }
}

// The example's files and command.
void showexample(std::string& text, const diagexample& example) {
    text.append("    input.txt:\n");
    indented(text, example.input);
    if (!example.queryfile.empty()) {
        text.append("    query.ra:\n");
        indented(text, example.queryfile);
    }
    text.append("    $ relquery ");
    if (!example.options.empty()) text.append(example.options).append(" ");
    if (!example.queryfile.empty()) text.append("--query=query.ra ");
    text.append("input.txt output.txt\n");
}

std::string_view levelname(severity level) {
    return level == severity::error ? "error" : "warning";
}

}  // namespace

std::span<const explanation> explanations() {
    return kExplanations;
}

const explanation* explanationof(std::string_view id) {
    for (const explanation& each : kExplanations) {
        if (each.id.size() != id.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < id.size() && same; ++i) {
            // Only the caller's letter is raised, so the table's IDs must be in upper case to
            // match. The cast matters because toupper is undefined for negative values other than
            // EOF.
            same = std::toupper(static_cast<unsigned char>(id[i])) == each.id[i];
        }
        if (same) return &each;
    }
    return nullptr;
}

std::string explaindiagnostic(std::string_view id) {
    const explanation* found = explanationof(id);
    // Looks up the table's own spelling, not the caller's: kindbyid compares exactly and would
    // miss "e0201".
    const diagkind* kind = found ? kindbyid(found->id) : nullptr;
    if (!kind) return {};
    std::string text;
    text.append(kind->id).append(" (").append(levelname(kind->level));
    text.append(", group ").append(kind->group).append("): ").append(kind->form).append("\n\n");
    text.append(found->text).append("\n\nWrong:\n");
    showexample(text, found->wrong);
    text.append("\nRight:\n");
    showexample(text, found->right);
    return text;
}

}  // namespace relquery
