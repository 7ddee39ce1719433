// The one way a run ends early: exit status 1, with a fixed message for one standard stream,
// a diagnostic that says what is wrong and where, or both.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "diag/diagnostic.h"
#include "diag/place.h"

namespace relquery {

enum class channel { out, err };

// The messages that the command line and the file handling share.
inline constexpr const char* kUsageMessage =
    "Missing parameters!\nUse the program as: relquery input.txt output.txt";
inline constexpr const char* kInputError = "Input error!";
inline constexpr const char* kOutputError = "Output error!";
inline constexpr const char* kOutOfMemory = "Out of memory!";
inline constexpr const char* kParsingError = "Parsing error!\n";

// Thrown by the fail functions and caught only by the run, which writes the message and
// the diagnostic and ends the run with status 1. Unwinding (instead of exiting on the spot)
// lets every open file and temporary file be cleaned up, and lets the fuzz target run the
// same code in one process.
struct failure {
    channel where = channel::err;
    // A fixed message that opens its stream ("Parsing error!\n"), or empty.
    std::string message;
    // What is wrong and where; always written to standard error. An empty message when there
    // is nothing to add to the fixed one.
    diagnostic detail;
    // The input line the detail points at, when that is not the query line, and its number.
    std::string sourceline;
    long sourcelinenumber = 0;
    // The file the detail is about, when it is not the input file.
    std::string path;
};

[[noreturn]] inline void fail(channel where, std::string message) {
    failure stop;
    stop.where = where;
    stop.message = std::move(message);
    throw stop;
}

// An error about a place in the input, with notes about other places (or the same one, when
// a note is given no place).
class queryerror {
  public:
    queryerror(std::string message, place where) {
        stop_.detail.message = std::move(message);
        stop_.detail.where = where;
    }
    // The catalogue's diagnostic `which`, with its arguments.
    queryerror(diagid which, place where, std::initializer_list<std::string_view> args = {})
        : queryerror(say(which, args), where) {
        stop_.detail.id = which;
    }
    queryerror& note(std::string message, place where = {}) {
        if (message.empty()) return *this;
        diagnostic hint;
        hint.level = severity::note;
        hint.message = std::move(message);
        hint.where = where;
        stop_.detail.notes.push_back(std::move(hint));
        return *this;
    }
    // Ends the run; a fixed message, when given, opens the stream `where`.
    [[noreturn]] void raise(channel where = channel::err, std::string fixed = {}) {
        stop_.where = where;
        stop_.message = std::move(fixed);
        throw std::move(stop_);
    }

  private:
    failure stop_;
};

// An error about a line of the input file: the piece of `source` (that line) from byte `at`,
// `length` bytes long. A note without a line gets the error's place.
[[noreturn]] inline void failatline(std::string fixed, long line, std::string_view source,
                                    std::size_t at, std::size_t length, std::string message,
                                    std::vector<diagnostic> notes = {}) {
    failure stop;
    stop.message = std::move(fixed);
    stop.detail.message = std::move(message);
    stop.detail.where = {line, static_cast<long>(at) + 1, length};
    stop.detail.notes = std::move(notes);
    stop.sourceline = source;
    stop.sourcelinenumber = line;
    throw stop;
}

// The same for the catalogue's diagnostic `which`.
[[noreturn]] inline void failatline(std::string fixed, long line, std::string_view source,
                                    std::size_t at, std::size_t length, diagid which,
                                    std::initializer_list<std::string_view> args,
                                    std::vector<diagnostic> notes = {}) {
    try {
        failatline(std::move(fixed), line, source, at, length, say(which, args), std::move(notes));
    } catch (failure& stop) {
        stop.detail.id = which;
        throw;
    }
}

// A fixed message ("Input error!", "Output error!") followed by the system's reason: what
// could not be done, and the text of the error number.
[[noreturn]] inline void failsystem(std::string fixed, const std::string& what, int error) {
    failure stop;
    stop.detail.id = fixed == kOutputError ? diagid::output_file : diagid::input_file;
    stop.detail.message = say(stop.detail.id, {what, std::generic_category().message(error)});
    stop.message = std::move(fixed);
    throw stop;
}

// A name as a message shows it: a name can be megabytes long (a query line, a joined result
// name), so a long one is cut at a character boundary and ends in "...".
inline std::string shortened(std::string_view name) {
    constexpr std::size_t kLongest = 64;
    if (name.size() <= kLongest) return std::string(name);
    std::size_t cut = kLongest - 4;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut)) + "...";
}

// A byte that a terminal would not show as a character: a tab or another control byte.
inline bool iscontrol(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// A name as a message shows it, with the bytes a terminal would not show escaped: a tab as
// "\t", other control bytes and a byte-order mark as "\xNN", so that "Students\t" and
// "\xEF\xBB\xBFselect" do not look like "Students" and "select".
std::string visible(std::string_view text);

// A name quoted for a message: "name", shortened, invisible bytes escaped.
inline std::string quoted(std::string_view name) {
    return '"' + visible(shortened(name)) + '"';
}

}  // namespace relquery
