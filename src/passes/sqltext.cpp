#include "passes/sqltext.h"

#include <algorithm>

#include "diag/errors.h"

namespace relquery {

namespace {

constexpr std::size_t kCommentPiece = 70;

bool hascontrol(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return iscontrol(static_cast<unsigned char>(c)); });
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none there.
std::size_t utf8length(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    unsigned char second = byte(at + 1);
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (lead == 0xE0 && second < 0xA0) return 0;
    if (lead == 0xED && second > 0x9F) return 0;
    if (lead == 0xF0 && second < 0x90) return 0;
    if (lead == 0xF4 && second > 0x8F) return 0;
    return length;
}

std::string hexdigits(std::string_view text) {
    std::string hex;
    for (char c : text) hex += hexbyte(static_cast<unsigned char>(c));
    return hex;
}

// The text between two `quote`s, its own `quote`s doubled.
std::string enclosed(std::string_view text, char quote) {
    std::string out(1, quote);
    out.reserve(text.size() + 2);
    for (char c : text) {
        out += c;
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

}  // namespace

const char* dialectname(sqldialect dialect) {
    switch (dialect) {
        case sqldialect::sqlite:
            return "SQLite";
        case sqldialect::duckdb:
            return "DuckDB";
        case sqldialect::postgres:
            return "PostgreSQL";
    }
    return "";
}

// Text comparisons name their collation, so that an engine whose default collation was changed
// still compares bytes: SQLite's BINARY and DuckDB's "binary" are byte order already, and
// PostgreSQL's "C" is byte order where its default collation follows a language.
const char* bytecollation(sqldialect dialect) {
    switch (dialect) {
        case sqldialect::sqlite:
            return " COLLATE BINARY";
        case sqldialect::duckdb:
            return " COLLATE \"binary\"";
        case sqldialect::postgres:
            return " COLLATE \"C\"";
    }
    return "";
}

std::string hexbyte(unsigned char c) {
    const char* digits = "0123456789ABCDEF";
    return {digits[c >> 4], digits[c & 15]};
}

std::string sqlidentifier(std::string_view name) {
    return enclosed(name, '"');
}

bool isutf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = utf8length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// A quoted literal where the bytes allow it. Otherwise: SQLite reads a blob of the bytes as
// text, DuckDB decodes a blob written in \xHH escapes, and PostgreSQL's escape string takes
// \xHH for control bytes (after the checks, it never meets a NUL or a byte outside UTF-8).
std::string sqlliteral(std::string_view value, sqldialect dialect) {
    bool plain = !hascontrol(value) && (dialect != sqldialect::sqlite || isutf8(value));
    if (dialect == sqldialect::postgres) {
        // Without control bytes or backslashes a literal reads the same whatever
        // standard_conforming_strings says; an escape string reads the same either way too.
        if (plain && value.find('\\') == std::string_view::npos) {
            return enclosed(value, '\'');
        }
        std::string text = "E'";
        for (char c : value) {
            auto byte = static_cast<unsigned char>(c);
            if (iscontrol(byte)) {
                text += "\\x" + hexbyte(byte);
            } else if (c == '\\' || c == '\'') {
                text += {c, c};
            } else {
                text += c;
            }
        }
        return text + "'";
    }
    if (plain) return enclosed(value, '\'');
    if (dialect == sqldialect::sqlite) return "CAST(X'" + hexdigits(value) + "' AS TEXT)";
    std::string blob;
    for (char c : value) blob += "\\x" + hexbyte(static_cast<unsigned char>(c));
    return "decode('" + blob + "'::BLOB)";
}

std::string sqlcomment(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = utf8length(text, at);
        if (byte == '\\') {
            out += "\\\\";
        } else if (length == 0 || iscontrol(byte)) {
            out += "\\x" + hexbyte(byte);
        } else {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        ++at;
    }
    return out;
}

std::string sqlcommentpiece(std::string_view text) {
    if (text.size() <= kCommentPiece) return sqlcomment(text);
    return sqlcomment(text.substr(0, kCommentPiece)) + "...";
}

std::string_view utf8prefix(std::string_view text, std::size_t most) {
    if (text.size() <= most) return text;
    std::size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Built by appending: gcc 12 warns falsely about "v" + std::to_string(k) once it is inlined.
std::string valuename(std::size_t k) {
    std::string name(1, 'v');
    name += std::to_string(k);
    return name;
}

std::string valuelist(std::size_t count, const std::string& suffix) {
    std::string list;
    for (std::size_t k = 1; k <= count; ++k) {
        if (k > 1) list += ", ";
        list += valuename(k) + suffix;
    }
    return list;
}

[[noreturn]] void refuse(place where, diagid which, std::initializer_list<std::string_view> args) {
    failure stop;
    stop.detail.id = which;
    stop.detail.message = say(which, args);
    stop.detail.where = where;
    throw stop;
}

void checkname(std::string_view name, sqldialect dialect, place where, std::string_view what) {
    std::string problem;
    if (name.find('\0') != std::string_view::npos) {
        problem = "cannot hold the NUL byte in a name";
    } else if (dialect != sqldialect::sqlite && name.empty()) {
        problem = "cannot have an empty name";
    } else if (dialect != sqldialect::sqlite && !isutf8(name)) {
        problem = "needs names in UTF-8";
    } else if (dialect == sqldialect::postgres && name.size() > kPostgresNameBytes) {
        problem = "cuts names longer than 63 bytes short";
    }
    if (problem.empty()) return;
    refuse(where, diagid::sql_name,
           {dialectname(dialect), problem, what, quoted(sqlcomment(name))});
}

void checkvalue(std::string_view value, sqldialect dialect, place where, std::string_view in) {
    std::string problem;
    if (dialect == sqldialect::postgres && value.find('\0') != std::string_view::npos) {
        problem = "cannot store the NUL byte in a text";
    } else if (dialect != sqldialect::sqlite && !isutf8(value)) {
        problem = "stores only UTF-8 in a text";
    }
    if (problem.empty()) return;
    refuse(where, diagid::sql_value,
           {dialectname(dialect), problem, quoted(sqlcomment(value)), in});
}

widthlimits widthlimitsof(sqldialect dialect) {
    switch (dialect) {
        case sqldialect::sqlite:
            return {2000, 2000};
        case sqldialect::postgres:
            return {1600, 1664};
        case sqldialect::duckdb:
            break;
    }
    return {};
}

void checkwidth(std::size_t columns, std::size_t own, std::size_t most, sqldialect dialect,
                place where, std::string_view in, std::string_view what) {
    if (most == 0 || columns + own <= most) return;
    refuse(where, diagid::sql_width,
           {dialectname(dialect), std::to_string(most), in, std::to_string(own), what,
            std::to_string(columns)});
}

}  // namespace relquery
