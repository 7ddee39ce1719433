// Fuzz target over a whole run: the bytes are the input file; the output file's bytes,
// the messages and the status come back and are checked against what every run promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver.h"

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string output, out, err;
    int status = runonbytes(input, output, out, err);
    if (status == 0) {
        // Success is silent and the output starts with the query line and an empty line.
        check(out.empty() && err.empty());
        std::size_t feed = input.find('\n');
        std::string_view query = input.substr(0, feed);
        if (feed != std::string_view::npos && feed > 0 && input[feed - 1] == '\r') {
            query.remove_suffix(1);
        }
        check(output.size() >= query.size() + 2);
        check(std::string_view(output).substr(0, query.size()) == query);
        check(std::string_view(output).substr(query.size(), 2) == "\n\n");
    } else {
        // A failure writes no output at all, and a message: standard output holds nothing
        // or the fixed "Parsing error!\n" (whose diagnostic follows on standard error).
        check(status == 1);
        check(output.empty());
        check(!err.empty());
        check(out.empty() || out == "Parsing error!\n");
    }
    return 0;
}
