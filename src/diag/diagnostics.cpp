#include "diag/diagnostics.h"

#include <algorithm>

namespace relquery {

namespace {

// Lines longer than this show a window around the piece, never the whole line: a query
// line can be megabytes long.
constexpr std::size_t kWindow = 100;

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Control bytes would move the caret away from its piece on a terminal.
char shown(char c) {
    return iscontrol(static_cast<unsigned char>(c)) ? ' ' : c;
}

std::string heading(const diagnostic& what, std::string_view path) {
    std::string text(path);
    if (what.where.known()) {
        text += ':' + std::to_string(what.where.line) + ':' + std::to_string(what.where.column);
    }
    return text + ": " + levelword(what.level) + ": " + what.message + '\n';
}

// The line (or a window of it) and a caret line under the piece; the caret counts
// characters, not bytes, so that it stays under its piece in a UTF-8 terminal.
std::string snippet(std::string_view line, const diagnostic& what) {
    std::size_t at =
        std::min(static_cast<std::size_t>(std::max(what.where.column, 1L) - 1), line.size());
    std::size_t begin = 0, end = line.size();
    if (line.size() > kWindow) {
        begin = at > kWindow / 3 ? at - kWindow / 3 : 0;
        end = std::min(line.size(), begin + kWindow);
        begin = end - kWindow;
        while (begin < at && continuation(line[begin])) ++begin;
        while (end > at + 1 && end < line.size() && continuation(line[end])) --end;
    }
    std::string text = begin > 0 ? "..." : "";
    std::size_t pad = text.size(), carets = 0;
    std::size_t pieceend = std::min(end, at + what.where.length);
    for (std::size_t i = begin; i < end; ++i) {
        // A byte-order mark takes no room on a terminal: it is shown escaped, and the caret
        // moves past what is shown.
        std::size_t width = 1;
        if (line.substr(i, 3) == "\xEF\xBB\xBF") {
            std::string escaped = visible(line.substr(i, 3));
            text += escaped;
            width = escaped.size();
            i += 2;
        } else {
            text += shown(line[i]);
            if (continuation(line[i])) continue;
        }
        if (i < at) pad += width;
        if (i >= at && i < pieceend) carets += width;
    }
    if (end < line.size()) text += "...";
    std::string number = std::to_string(what.where.line);
    std::size_t width = std::max<std::size_t>(5, number.size() + 1);
    std::string result(width - number.size(), ' ');
    result.append(number).append(" | ").append(text).append("\n");
    result.append(width, ' ').append(" | ").append(pad, ' ').append("^");
    result.append(carets > 1 ? carets - 1 : 0, '~').append("\n");
    return result;
}

bool sameplace(const diagnostic& a, const diagnostic& b) {
    return a.where.line == b.where.line && a.where.column == b.where.column;
}

}  // namespace

std::string visible(std::string_view text) {
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (text.substr(i, kByteOrderMark.size()) == kByteOrderMark) {
            shown += "\\xEF\\xBB\\xBF";
            i += kByteOrderMark.size() - 1;
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (iscontrol(byte)) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += text[i];
        }
    }
    return shown;
}

std::optional<std::string_view> sourcelines::find(long line) const {
    for (const auto& [number, text] : lines_) {
        if (number == line) return text;
    }
    return std::nullopt;
}

const char* levelword(severity level) {
    switch (level) {
        case severity::error:
            return "error";
        case severity::warning:
            return "warning";
        case severity::note:
            break;
    }
    return "note";
}

std::string render(const diagnostic& what, std::string_view path, const sourcelines& lines) {
    std::string text = heading(what, path);
    auto line = what.where.known() ? lines.find(what.where.line) : std::nullopt;
    if (line) text += snippet(*line, what);
    // A snippet is not shown again for the same place as the diagnostic or right below itself.
    const diagnostic* shownat = &what;
    for (const diagnostic& note : what.notes) {
        text += heading(note, path);
        if (sameplace(note, what) || sameplace(note, *shownat) || !note.where.known()) continue;
        if (auto noteline = lines.find(note.where.line)) text += snippet(*noteline, note);
        shownat = &note;
    }
    return text;
}

diagnostic aboutplace(severity level, std::string message, place where) {
    diagnostic what;
    what.level = level;
    what.message = std::move(message);
    what.where = where;
    return what;
}

diagnostic aboutplace(diagid which, place where, std::initializer_list<std::string_view> args) {
    diagnostic what = aboutplace(kindof(which)->level, say(which, args), where);
    what.id = which;
    return what;
}

void inheritplaces(diagnostic& what) {
    for (diagnostic& note : what.notes) {
        note.level = severity::note;
        if (note.where.known()) continue;
        note.where = what.where;
    }
}

}  // namespace relquery
