// The one way a run ends early: a fixed message for one standard stream and exit status 1.
#pragma once

#include <string>
#include <string_view>

enum class channel { out, err };

// Thrown by fail() and caught only by the driver, which writes the message and ends the run
// with status 1. Unwinding (instead of exiting on the spot) lets every open file and temporary
// file be cleaned up, and lets the fuzz target run the same code in one process.
struct failure {
    channel where;
    std::string message;
};

[[noreturn]] inline void fail(channel where, std::string message) {
    throw failure{where, std::move(message)};
}

// The messages that the command line and the file handling share.
inline constexpr const char* kUsageMessage =
    "Missing parameters!\nUse the program as: relquery input.txt output.txt";
inline constexpr const char* kInputError = "Input error!";
inline constexpr const char* kOutputError = "Output error!";
inline constexpr const char* kOutOfMemory = "Out of memory!";
inline constexpr const char* kParsingError = "Parsing error!\n";

// A name quoted for a message: "name".
inline std::string quoted(std::string_view name) {
    std::string text = "\"";
    text.append(name);
    text += '"';
    return text;
}
