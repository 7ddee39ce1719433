// Hostile input and hostile output paths, run against the real binary: huge lines, deep
// nesting, wide tables, raw bytes, unwritable or unusual output targets and memory running
// out. Every input is generated here in a fresh temporary folder, and every expected output
// is built here from the rules of the input and output formats.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------
// Files and bytes

void writefile(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << "could not write " << path;
}

std::optional<std::string> readfile(const fs::path& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Bytes made readable for a failure message: printable ASCII stays, the rest is escaped,
// and long texts are cut in the middle.
std::string shown(const std::string& bytes, std::size_t limit = 400) {
    std::string text;
    auto add = [&text](unsigned char c) {
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            text += code;
        }
    };
    if (bytes.size() <= limit) {
        for (unsigned char c : bytes) add(c);
        return text;
    }
    for (std::size_t i = 0; i < limit / 2; ++i) add(static_cast<unsigned char>(bytes[i]));
    text += " [... " + std::to_string(bytes.size() - limit) + " bytes ...] ";
    for (std::size_t i = bytes.size() - limit / 2; i < bytes.size(); ++i)
        add(static_cast<unsigned char>(bytes[i]));
    return text;
}

// Compares two byte strings of any size; on a difference it names the first differing
// offset and shows a little of both sides there, instead of printing megabytes.
testing::AssertionResult samebytes(const std::string& got, const std::string& expected) {
    if (got == expected) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    std::size_t from = at > 60 ? at - 60 : 0;
    return testing::AssertionFailure() << "got " << got.size() << " bytes, expected "
                                       << expected.size() << "; first difference at offset " << at
                                       << "\n  got:      ..." << shown(got.substr(from, 160))
                                       << "\n  expected: ..." << shown(expected.substr(from, 160));
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string names(const std::set<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : " ") + item;
    return "{" + text + "}";
}

unsigned modeof(const fs::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0xFFFFFFFFu;
    return info.st_mode & 07777;
}

std::string octal(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0%o", mode);
    return text;
}

// ---------------------------------------------------------------------------------------
// Running the binary

// Every run gets at most this much address space, so that a run that grows without bound
// ends in "Out of memory!" instead of taking the machine's memory. Sanitizers reserve far
// more address space than this, so their builds run without a limit.
#ifdef RELQUERY_SANITIZED
constexpr rlim_t kAddressLimit = 0;
#else
constexpr rlim_t kAddressLimit = rlim_t{4} << 30;
#endif
// How many times slower a sanitizer build runs the same work, and how many times its
// processor time limit a run may take on the clock.
#ifdef RELQUERY_SANITIZED
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif
constexpr int kWaitFactor = 10;
// And no file it writes may grow beyond this, ten times the largest output any test here
// expects, so that a run that writes without bound fails instead of filling the disk.
constexpr rlim_t kFileSizeLimit = rlim_t{1} << 30;

struct launch {
    std::vector<std::string> args;
    fs::path cwd;                           // the child's working folder; empty keeps ours
    rlim_t addresslimit = kAddressLimit;    // RLIMIT_AS for the child; 0 leaves it as is
    rlim_t filesizelimit = kFileSizeLimit;  // RLIMIT_FSIZE for the child; 0 leaves it as is
    bool ignorefilesize = false;            // SIGXFSZ ignored: an oversized write gets EFBIG
    int umask = -1;                         // the child's umask; -1 keeps ours
    // A run that has used this much processor time is killed as hung. Processor time, not
    // the clock, so that a machine busy with other work cannot fail a test; a sanitizer
    // build does the same work several times slower.
    int timeoutseconds = 60;
};

struct outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended the run
    bool signaled = false;
    int signal = 0;
    bool timedout = false;
    std::string out, err;
    std::string command;

    // Everything about the run, for a failure message.
    std::string describe() const {
        std::string text = "command: " + command + "\nstatus: " + std::to_string(status);
        if (signaled)
            text += " (killed by signal " + std::to_string(signal) + ", " + strsignal(signal) + ")";
        if (timedout) text += " (did not end in time, killed)";
        text += "\nstdout: \"" + shown(out) + "\"\nstderr: \"" + shown(err) + "\"";
        // A sanitizer's report is long; its own summary line says what it found.
        for (const std::string* stream : {&out, &err}) {
            std::size_t at = stream->find("SUMMARY: ");
            if (at != std::string::npos)
                text += "\nsanitizer: " + shown(stream->substr(at, stream->find('\n', at) - at));
        }
        return text;
    }
};

// Runs the binary with fork and exec, so that limits and the umask can be set in the child
// alone. Standard output and error go to files under `streams`, standard input is
// /dev/null. A run that outlives its time is killed and marked.
outcome run(const launch& how, const fs::path& streams) {
    outcome result;
    std::string binary = RELQUERY_BINARY;
    result.command = binary;
    for (const auto& arg : how.args) result.command += " '" + shown(arg, 120) + "'";

    std::vector<std::string> copies = how.args;
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string outpath = (streams / "stdout").string();
    std::string errpath = (streams / "stderr").string();
    std::string cwd = how.cwd.string();

    pid_t child = fork();
    if (child < 0) {
        result.command += " (fork failed)";
        return result;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (in > 2) ::close(in);
        if (out > 2) ::close(out);
        if (err > 2) ::close(err);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
        if (how.umask >= 0) ::umask(static_cast<mode_t>(how.umask));
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = how.ignorefilesize ? SIG_IGN : SIG_DFL;
        ::sigaction(SIGXFSZ, &action, nullptr);
        if (how.addresslimit != 0) {
            struct rlimit limit = {how.addresslimit, how.addresslimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        {
            rlim_t seconds = static_cast<rlim_t>(how.timeoutseconds) * kSlowdown;
            struct rlimit limit = {seconds, seconds + 1};
            if (::setrlimit(RLIMIT_CPU, &limit) != 0) _exit(126);
        }
        if (how.filesizelimit != 0) {
            struct rlimit limit = {how.filesizelimit, how.filesizelimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        ::execv(binary.c_str(), argv.data());
        _exit(127);
    }

    // A run that waits without using the processor is caught by the clock, with room for a
    // machine shared with much other work.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::seconds(how.timeoutseconds * kSlowdown * kWaitFactor);
    int status = 0;
    while (true) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.timedout = true;
            break;
        }
        struct timespec nap = {0, 2'000'000};
        ::nanosleep(&nap, nullptr);
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signaled = true;
        result.signal = WTERMSIG(status);
        result.status = 128 + result.signal;
        if (result.signal == SIGXCPU) result.timedout = true;
    }
    result.out = readfile(outpath).value_or("");
    result.err = readfile(errpath).value_or("");
    return result;
}

// A run that ended on its own, without a signal.
testing::AssertionResult ended(const outcome& got) {
    if (got.timedout) return testing::AssertionFailure() << "the run hung\n" << got.describe();
    if (got.signaled || got.status >= 128)
        return testing::AssertionFailure() << "the run crashed\n" << got.describe();
    return testing::AssertionSuccess();
}

// A successful run: status 0 and nothing on either stream.
testing::AssertionResult succeeded(const outcome& got) {
    if (auto clean = ended(got); !clean) return clean;
    if (got.status != 0 || !got.out.empty() || !got.err.empty())
        return testing::AssertionFailure() << "the run did not succeed\n" << got.describe();
    return testing::AssertionSuccess();
}

// A failed run: status 1, at most "Parsing error!\n" on standard output, and a diagnostic on
// standard error that stays short however long the input line is: its source lines show a
// window around the piece at fault, and the names it quotes are cut.
testing::AssertionResult refusedwithdiagnostic(const outcome& got) {
    if (auto clean = ended(got); !clean) return clean;
    if (got.status != 1)
        return testing::AssertionFailure() << "expected status 1\n" << got.describe();
    if (!got.out.empty() && got.out != "Parsing error!\n")
        return testing::AssertionFailure() << "unexpected standard output\n" << got.describe();
    if (got.err.find(": error: ") == std::string::npos || got.err.back() != '\n')
        return testing::AssertionFailure() << "expected a diagnostic\n" << got.describe();
    std::size_t longest = 0;
    for (std::size_t at = 0; at < got.err.size();) {
        std::size_t feed = got.err.find('\n', at);
        longest = std::max(longest, feed - at);
        at = feed + 1;
    }
    if (got.err.size() > 4096 || longest > 400)
        return testing::AssertionFailure() << "the diagnostic is too long: " << got.err.size()
                                           << " bytes, lines up to " << longest << "\n"
                                           << got.describe();
    return testing::AssertionSuccess();
}

// A failed run whose standard error is the fixed message, then on a line of its own the
// system's reason: "PATH: error: what could not be done: reason".
testing::AssertionResult refusedwithreason(const outcome& got, const std::string& message) {
    if (auto clean = ended(got); !clean) return clean;
    const std::string& err = got.err;
    std::size_t reason = err.find(": error: ");
    bool shaped = err.compare(0, message.size() + 1, message + "\n") == 0 &&
                  reason != std::string::npos && err.back() == '\n' &&
                  err.find('\n', message.size() + 1) == err.size() - 1;
    if (got.status != 1 || !got.out.empty() || !shaped)
        return testing::AssertionFailure() << "expected status 1, nothing on stdout and \""
                                           << message << "\" with the system's reason on stderr\n"
                                           << got.describe();
    return testing::AssertionSuccess();
}

// A failed run with this exact message on standard error ("Out of memory!", which a
// sanitizer build never gets to: its one use is left out there).
[[maybe_unused]] testing::AssertionResult refused(const outcome& got, const std::string& message) {
    if (auto clean = ended(got); !clean) return clean;
    if (got.status != 1 || !got.out.empty() || got.err != message)
        return testing::AssertionFailure()
               << "expected status 1, nothing on stdout and stderr \"" << shown(message) << "\"\n"
               << got.describe();
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------
// Fixture: one fresh temporary folder per test, removed afterwards. Each run gets its own
// folder below it ("case" folders), with its standard streams kept outside that folder so
// that the folder's listing shows exactly what the run left there.

class hostile : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/relquery-hostile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "streams");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A new, empty folder for one run.
    fs::path casedir(const std::string& name) {
        fs::path dir = root_ / ("case-" + name);
        fs::create_directory(dir);
        return dir;
    }

    // Runs with `input` written to dir/input.txt and the given output path.
    outcome runon(const fs::path& dir, const std::string& input, const std::string& output,
                  launch how = {}) {
        writefile(dir / "input.txt", input);
        how.args = {(dir / "input.txt").string(), output};
        return run(how, root_ / "streams");
    }

    outcome runwith(launch how) { return run(how, root_ / "streams"); }

    fs::path root_;
};

// The small table most output-path tests use, and what a run of the query "T" over it
// writes: the query line, an empty line, the input block and the thinned result block.
const std::string kSmallInput = "T\n\nT(a int, b char(5))\n1,'x'\n2,'y'\n1,'x'\n";
const std::string kSmallOutput =
    "T\n\nT(a int, b char(5))\n1,'x'\n2,'y'\n1,'x'\n\nT(a int, b char(5))\n1,'x'\n2,'y'\n\n";

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// ---------------------------------------------------------------------------------------
// Huge lines

TEST_F(hostile, fifty_megabyte_value_line_comes_out_unchanged_in_both_blocks) {
    // Letters, digits, blanks and commas from a fixed seed: a one-column table's last (only)
    // column takes the whole rest of the line, commas included; inner blanks stay.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 ,;";
    std::string value(50u << 20, ' ');
    std::mt19937_64 random(20240611);
    for (std::size_t i = 0; i < value.size(); i += 8) {
        std::uint64_t bits = random();
        for (std::size_t j = 0; j < 8 && i + j < value.size(); ++j, bits >>= 8)
            value[i + j] = alphabet[(bits & 0xFF) % alphabet.size()];
    }
    value.front() = '<';
    value.back() = '>';

    fs::path dir = casedir("long-value");
    std::string header = "T(v char(1))\n";
    std::string row = "'" + value + "'\n";
    outcome got = runon(dir, "T\n\n" + header + row, (dir / "output.txt").string());
    ASSERT_TRUE(succeeded(got));
    std::string expected = "T\n\n" + header + row + "\n" + header + row + "\n";
    EXPECT_TRUE(samebytes(readfile(dir / "output.txt").value_or("<no output file>"), expected));
    EXPECT_EQ(names(listing(dir)), "{input.txt output.txt}");
}

TEST_F(hostile, ten_megabyte_query_line_that_is_valid_evaluates) {
    // project(R, a, a, a, ...): a name listed again and again gives its column once.
    const std::size_t size = 10u << 20;
    std::string query = "project(R, a";
    query.reserve(size + 8);
    while (query.size() < size) query += ", a";
    query += ")";
    std::string table = "R(a int, b char(5))\n1,'x'\n2,'y'\n1,'z'\n";

    fs::path dir = casedir("long-project");
    outcome got = runon(dir, query + "\n\n" + table, (dir / "output.txt").string());
    ASSERT_TRUE(succeeded(got));
    std::string expected = query + "\n\n" + table + "\n" + "R(a int)\n1\n2\n\n";
    EXPECT_TRUE(samebytes(readfile(dir / "output.txt").value_or("<no output file>"), expected));
    EXPECT_EQ(names(listing(dir)), "{input.txt output.txt}");
}

TEST_F(hostile, ten_megabyte_query_line_of_garbage_is_refused_with_a_short_diagnostic) {
    const std::size_t size = 10u << 20;
    std::mt19937_64 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
        if (c == '\n') c = '(';  // the query must stay one line
    }
    struct garbage {
        std::string name, query;
    };
    const std::vector<garbage> cases = {
        {"open-parentheses", std::string(size, '(')},
        {"close-parentheses", std::string(size, ')')},
        {"random-bytes", bytes},
        {"open-then-close", "union(" + std::string(size / 2, '(') + std::string(size / 2, ')')},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::path dir = casedir(item.name);
        outcome got = runon(dir, item.query + "\n\nR(a int)\n1\n", (dir / "output.txt").string());
        EXPECT_TRUE(refusedwithdiagnostic(got));
        EXPECT_EQ(names(listing(dir)), "{input.txt}") << "an output or stray file was left";
    }
}

// Writes random queries of a given size over two tables R and S of columns a (int) and
// b (char(3)): every expression it makes is valid, so the whole query evaluates. Result
// names stay short: an OR or NOT in a condition joins two names of its source table, and
// AND and nested selections compound that, so every selection works on a renamed table
// and its condition is kept small.
class querymaker {
  public:
    explicit querymaker(unsigned seed) : random_(seed) {}

    std::string make(std::size_t size) {
        text_.clear();
        text_.reserve(size + 64);
        expression(size);
        return text_;
    }

  private:
    std::size_t pick(std::size_t count) { return random_() % count; }
    // A share of the budget between a quarter and three quarters.
    std::size_t part(std::size_t budget) { return budget / 4 + pick(budget / 2 + 1); }

    void expression(std::size_t budget) {
        if (budget < 64) {
            text_ += pick(2) ? "R" : "S";
            return;
        }
        switch (pick(6)) {
            case 0:
            case 1: {
                text_ += pick(2) ? "union(" : "minus(";
                std::size_t left = part(budget);
                expression(left);
                text_ += ", ";
                expression(budget - left);
                text_ += ")";
                return;
            }
            case 2:
            case 3: {
                std::size_t test = 24 + pick(std::min<std::size_t>(budget / 2, 160));
                text_ += "select(rename(";
                expression(budget - test);
                text_ += pick(2) ? ", X(a,b)), " : ", Y(b,a)), ";
                condition(test);
                text_ += ")";
                return;
            }
            case 4:
                text_ += "project(";
                expression(budget - 16);
                text_ += pick(2) ? ", a, b)" : ", b, a)";
                return;
            default:
                // New names in declaration order: the names stay a and b, perhaps swapped.
                text_ += "rename(";
                expression(budget - 16);
                text_ += pick(2) ? ", X(a,b))" : ", Y(b,a))";
                return;
        }
    }

    void condition(std::size_t budget) {
        static const char* const tests[] = {"EQ(a, '1')", "NEQ(b, 'x')", "LT(a, b)", "GTE(b, 'y')",
                                            "LTE('2', a)"};
        if (budget < 24) {
            text_ += tests[pick(5)];
            return;
        }
        switch (pick(3)) {
            case 0:
            case 1: {
                text_ += pick(2) ? "AND(" : "OR(";
                std::size_t left = part(budget);
                condition(left);
                text_ += ", ";
                condition(budget - left);
                text_ += ")";
                return;
            }
            default:
                text_ += "NOT(";
                condition(budget - 6);
                text_ += ")";
                return;
        }
    }

    std::mt19937 random_;
    std::string text_;
};

TEST_F(hostile, three_megabyte_random_queries_evaluate_or_fail_with_a_short_diagnostic) {
    // A valid query of 3 MB (about a hundred thousand operators) must evaluate; the same
    // kind of query with a few bytes dropped or inserted at random must either evaluate or
    // fail with a short diagnostic, and never crash or hang.
    const std::string tables =
        "R(a int, b char(3))\n1,'x'\n2,'y'\n\nS(a int, b char(3))\n2,'y'\n3,'z'\n";
    const std::string echo =
        "R(a int, b char(3))\n1,'x'\n2,'y'\n\nS(a int, b char(3))\n2,'y'\n3,'z'\n\n";
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string query = querymaker(seed).make(3u << 20);
        bool valid = seed == 1;
        if (!valid) {
            std::mt19937 random(seed);
            const std::string inserts = "(),' R";
            for (int i = 0; i < 3; ++i) {
                std::size_t at = random() % query.size();
                if (random() % 2) {
                    query.erase(at, 1);
                } else {
                    query.insert(at, 1, inserts[random() % inserts.size()]);
                }
            }
        }
        fs::path dir = casedir("random-" + std::to_string(seed));
        outcome got = runon(dir, query + "\n\n" + tables, (dir / "output.txt").string());
        ASSERT_TRUE(ended(got));
        if (valid || got.status == 0) {
            ASSERT_TRUE(succeeded(got));
            std::string output = readfile(dir / "output.txt").value_or("");
            std::string head = query + "\n\n" + echo;
            EXPECT_TRUE(samebytes(output.substr(0, head.size()), head));
            EXPECT_EQ(output.substr(output.size() - 2), "\n\n");
            EXPECT_EQ(names(listing(dir)), "{input.txt output.txt}");
        } else {
            EXPECT_TRUE(refusedwithdiagnostic(got));
            EXPECT_EQ(names(listing(dir)), "{input.txt}") << "an output or stray file was left";
        }
    }
}

// ---------------------------------------------------------------------------------------
// Deep nesting

TEST_F(hostile, ten_thousand_nested_levels_evaluate) {
    const std::string table = "R(a int, b char(3))\n1,'x'\n2,'y'\n1,'x'\n";
    const int levels = 10000;

    {
        SCOPED_TRACE("union(R, union(R, ... R))");
        std::string query = repeat("union(R, ", levels) + "R" + std::string(levels, ')');
        fs::path dir = casedir("unions");
        outcome got = runon(dir, query + "\n\n" + table, (dir / "output.txt").string());
        ASSERT_TRUE(succeeded(got));
        // Union names its result "first U second"; nested to the right that gives the
        // 10,001 operands' names joined by " U ".
        std::string name = "R" + repeat(" U R", levels);
        std::string expected =
            query + "\n\n" + table + "\n" + name + "(a int, b char(3))\n1,'x'\n2,'y'\n\n";
        EXPECT_TRUE(samebytes(readfile(dir / "output.txt").value_or("<no output file>"), expected));
    }
    {
        SCOPED_TRACE("select(R, AND(..., AND(..., ...)))");
        // 10,000 terms; only the row 1,'x' passes all of them.
        std::vector<std::string> terms = {"EQ(a, '1')", "NEQ(b, 'z')", "LTE(b, 'x')",
                                          "GTE(a, '1')"};
        std::string condition;
        for (int i = 0; i < levels - 1; ++i) condition += "AND(" + terms[i % terms.size()] + ", ";
        condition += "EQ(b, 'x')" + std::string(levels - 1, ')');
        std::string query = "select(R, " + condition + ")";
        fs::path dir = casedir("ands");
        std::string input = query + "\n\nR(a int, b char(3))\n1,'x'\n2,'y'\n1,'z'\n1,'x'\n";
        outcome got = runon(dir, input, (dir / "output.txt").string());
        ASSERT_TRUE(succeeded(got));
        std::string expected = query + "\n\nR(a int, b char(3))\n1,'x'\n2,'y'\n1,'z'\n1,'x'\n\n" +
                               "R(a int, b char(3))\n1,'x'\n\n";
        EXPECT_TRUE(samebytes(readfile(dir / "output.txt").value_or("<no output file>"), expected));
    }
}

// The refusal of a query nested too deep names the limit, which lies at or above the 10,000
// levels that must evaluate.
testing::AssertionResult refusedasnestedtoodeep(const outcome& got) {
    if (auto clean = ended(got); !clean) return clean;
    if (auto diagnostic = refusedwithdiagnostic(got); !diagnostic) return diagnostic;
    const std::string before = ": error: the query is nested more than ";
    const std::string after = " levels deep\n";
    const std::string& err = got.err;
    std::size_t from = err.find(before), to = err.find(after);
    bool shaped = from != std::string::npos && to != std::string::npos && to > from;
    std::string number = shaped ? err.substr(from + before.size(), to - from - before.size()) : "";
    bool digits = !number.empty() && number.size() < 8 &&
                  number.find_first_not_of("0123456789") == std::string::npos;
    if (got.status != 1 || !got.out.empty() || !digits || std::stol(number) < 10000)
        return testing::AssertionFailure()
               << "expected status 1, nothing on stdout and \"" << before << "N" << shown(after)
               << "\" with N >= 10000 on stderr\n"
               << got.describe();
    return testing::AssertionSuccess();
}

TEST_F(hostile, nesting_beyond_the_limit_is_refused_cleanly) {
    const int million = 1000000;
    struct shape {
        std::string name, query;
    };
    const std::vector<shape> shapes = {
        {"unions-nested-right", repeat("union(R, ", million) + "R" + std::string(million, ')')},
        {"unions-nested-left", repeat("union(", million) + "R" + repeat(", R)", million)},
        {"projects", repeat("project(", million) + "R" + repeat(", a)", million)},
        {"ands", "select(R, " + repeat("AND(EQ(a, '1'), ", million) + "EQ(a, '1')" +
                     std::string(million, ')') + ")"},
        {"nots",
         "select(R, " + repeat("NOT(", million) + "EQ(a, '1')" + std::string(million, ')') + ")"},
    };
    for (const auto& item : shapes) {
        SCOPED_TRACE(item.name);
        fs::path dir = casedir(item.name);
        writefile(dir / "output.txt", "old content\n");
        outcome got = runon(dir, item.query + "\n\nR(a int)\n1\n", (dir / "output.txt").string());
        EXPECT_TRUE(refusedasnestedtoodeep(got));
        EXPECT_EQ(readfile(dir / "output.txt").value_or("<no output file>"), "old content\n");
        EXPECT_EQ(names(listing(dir)), "{input.txt output.txt}");
    }
}

// Watched runs (--explain, --trace) walk as deep as plain ones and record every step. A
// condition whose head holds no "(" is cut one byte shorter a level, so a query nests a level
// a byte: just under the lengths from which a run moves to its deep stack, the ordinary stack
// must hold it, in every build.
TEST_F(hostile, deep_queries_are_explained_and_traced) {
    const int levels = 3000;
    {
        SCOPED_TRACE("select(R, NOT(NOT(... EQ(a, '1') ...)))");
        std::string query =
            "select(R, " + repeat("NOT(", levels) + "EQ(a, '1')" + std::string(levels, ')') + ")";
        fs::path dir = casedir("nots-watched");
        writefile(dir / "input.txt", query + "\n\nR(a int)\n1\n2\n");
        launch how;
        how.args = {"--explain", "--trace", (dir / "trace.txt").string(),
                    (dir / "input.txt").string(), (dir / "output.txt").string()};
        outcome got = runwith(how);
        ASSERT_TRUE(ended(got));
        ASSERT_EQ(got.status, 0) << got.err;
        // The table, the comparison, each NOT and the select: one line each, then the result.
        EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), levels + 4);
        std::string trace = readfile(dir / "trace.txt").value_or("");
        EXPECT_EQ(trace.rfind("step 1: table 1:8 \"R\"", 0), 0u);
        EXPECT_NE(trace.find("step " + std::to_string(levels + 3) + ": select 1:1 "),
                  std::string::npos);
    }
    for (std::size_t length : {std::size_t{2040}, std::size_t{4090}}) {
        std::string query = "select(R, NOT" + std::string(length - 13, 'X');
        SCOPED_TRACE("select(R, NOTXXX...) of " + std::to_string(length) + " bytes");
        fs::path dir = casedir("prefixes-" + std::to_string(length));
        writefile(dir / "input.txt", query + "\n\nR(a int)\n1\n");
        for (bool watched : {false, true}) {
            launch how;
            how.args = {(dir / "input.txt").string(), (dir / "output.txt").string()};
            if (watched) how.args.insert(how.args.begin(), {"--explain", "--warnings=always"});
            outcome got = runwith(how);
            ASSERT_TRUE(ended(got));
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out, "Parsing error!\n");
        }
    }
}

// Query files nest, chain names and copy expressions: deep files evaluate, and files that
// nest or expand beyond the limits are refused with a short diagnostic, however long the
// chain of names behind the error.
TEST_F(hostile, deep_and_expanding_query_files) {
    const std::string input = "\nR(a int)\n1\n2\n";
    auto runfile = [&](const std::string& name, const std::string& file,
                       std::vector<std::string> options = {}) {
        fs::path dir = casedir(name);
        writefile(dir / "input.txt", input);
        writefile(dir / "query.ra", file);
        launch how;
        how.args = std::move(options);
        how.args.push_back("--query=" + (dir / "query.ra").string());
        how.args.push_back((dir / "input.txt").string());
        how.args.push_back((dir / "output.txt").string());
        return std::make_pair(runwith(how), dir);
    };
    {
        SCOPED_TRACE("select(R, NOT(NOT(... EQ(a, '1') ...))) over 10,000 lines");
        const int levels = 10000;
        std::string file = "select(R,\n" + repeat("NOT(\n", levels) + "EQ(a, '1')" +
                           std::string(levels, ')') + ");\n";
        auto [got, dir] = runfile("nots", file);
        ASSERT_TRUE(succeeded(got));
        // An even number of NOTs keeps the rows that pass; each NOT names its result
        // "source - kept".
        std::string line =
            "select(R, " + repeat("NOT(", levels) + "EQ(a, '1')" + std::string(levels, ')') + ")";
        std::string name = "R" + repeat(" - R", levels);
        EXPECT_TRUE(samebytes(readfile(dir / "output.txt").value_or("<no output file>"),
                              line + "\n" + input + "\n" + name + "(a int)\n1\n\n"));
    }
    {
        SCOPED_TRACE("a file nested a million levels deep");
        const int million = 1000000;
        std::string file =
            "select(R, " + repeat("NOT(", million) + "EQ(a, '1')" + std::string(million, ')') + ")";
        auto [got, dir] = runfile("too-deep", file);
        EXPECT_TRUE(refusedwithdiagnostic(got));
        EXPECT_NE(got.err.find(": error: the query file nests more than "), std::string::npos)
            << got.describe();
    }
    {
        SCOPED_TRACE("30,000 statements, each the union of the one before and R");
        const int statements = 30000;
        std::string file = "T0 = R;\n";
        for (int k = 1; k < statements; ++k) {
            // Appended piece by piece: GCC 12 warns wrongly about chains of "+" on strings.
            file.append("T").append(std::to_string(k)).append(" = union(T");
            file.append(std::to_string(k - 1)).append(", R);\n");
        }
        file.append("T").append(std::to_string(statements - 1)).append(";\n");
        auto [got, dir] = runfile("chain", file, {"--explain"});
        EXPECT_TRUE(refusedasnestedtoodeep(got));
    }
    {
        SCOPED_TRACE("40 statements, each the union of the one before with itself");
        std::string file = "T0 = R;\n";
        for (int k = 1; k < 40; ++k) {
            std::string before = std::string("T").append(std::to_string(k - 1));
            file.append("T").append(std::to_string(k)).append(" = union(");
            file.append(before).append(", ").append(before).append(");\n");
        }
        file += "T39;\n";
        auto [got, dir] = runfile("doubling", file);
        EXPECT_TRUE(refusedwithdiagnostic(got));
        EXPECT_NE(got.err.find(": error: the query file expands to a one-line query longer than "),
                  std::string::npos)
            << got.describe();
        EXPECT_EQ(names(listing(dir)), "{input.txt query.ra}");
    }
    for (std::size_t length : {std::size_t{1020}, std::size_t{4090}}) {
        // Just under the sizes from which a run moves to its deep stack, the ordinary stack
        // must hold the deepest file of that size, watched or not.
        std::size_t levels = (length - 22) / 5;
        std::string file =
            "select(R, " + repeat("NOT(", levels) + "EQ(a, '1')" + std::string(levels, ')') + ")";
        SCOPED_TRACE("a file of " + std::to_string(file.size()) + " bytes");
        for (bool watched : {false, true}) {
            std::vector<std::string> options;
            if (watched) options = {"--explain", "--warnings=always"};
            auto [got, dir] =
                runfile("short-" + std::to_string(length) + (watched ? "-w" : ""), file, options);
            ASSERT_TRUE(ended(got));
            EXPECT_EQ(got.status, 0) << got.describe();
        }
    }
}

TEST_F(hostile, result_names_that_double_at_each_level) {
    // select(T, OR(c, c)) is named "T U T": each nested selection with an OR doubles the
    // name, so a short query can ask for a name of any size.
    auto query = [](int levels) {
        return repeat("select(", levels) + "R" + repeat(", OR(EQ(a, '1'), EQ(a, '1')))", levels);
    };
    const std::string table = "R(a int)\n1\n2\n";
    {
        SCOPED_TRACE("12 levels: a name of 4095 operands evaluates");
        std::string name = "R";
        for (int i = 0; i < 12; ++i) name = name + " U " + name;
        fs::path dir = casedir("twelve");
        outcome got = runon(dir, query(12) + "\n\n" + table, (dir / "output.txt").string());
        ASSERT_TRUE(succeeded(got));
        std::string expected = query(12) + "\n\n" + table + "\n" + name + "(a int)\n1\n\n";
        EXPECT_TRUE(samebytes(readfile(dir / "output.txt").value_or("<no output file>"), expected));
    }
#ifndef RELQUERY_SANITIZED
    {
        // 40 levels (1.4 kB of query) would need a name of 2^40 operands, terabytes. The run
        // must refuse it with one clean line and leave the output file untouched. Here the
        // address space is 1.5 GiB and no file may pass 1 GiB: "Output error!" would mean
        // that it went on to write the name out until the file size limit stopped it, which
        // without the limit fills the disk. Refusing takes a few seconds at most; a run still
        // going after 20 is writing the name out.
        SCOPED_TRACE("40 levels");
        fs::path dir = casedir("forty");
        writefile(dir / "output.txt", "old content\n");
        launch how;
        how.addresslimit = rlim_t{3} << 29;
        how.timeoutseconds = 20;
        outcome got = runon(dir, query(40) + "\n\n" + table, (dir / "output.txt").string(), how);
        EXPECT_TRUE(refusedwithdiagnostic(got));
        EXPECT_NE(got.err.substr(0, 13), "Output error!")
            << "the run wrote more than 1 GiB of output for a 1.4 kB query before the file "
               "size limit stopped it";
        EXPECT_EQ(readfile(dir / "output.txt").value_or("<no output file>"), "old content\n");
        if (ended(got)) {
            EXPECT_EQ(names(listing(dir)), "{input.txt output.txt}");
        }
    }
#endif
}

// ---------------------------------------------------------------------------------------
// A wide table

TEST_F(hostile, ten_thousand_columns_are_echoed_projected_renamed_and_selected) {
    const int width = 10000;
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "c%05d", i);
        return std::string(text);
    };
    // Types cycle through a bare one ("int"), a "char" one and one that is neither.
    auto type = [](int i) { return i % 3 == 0 ? "int" : i % 3 == 1 ? "char(12)" : "float"; };
    auto value = [&](int row, int i) {
        std::string text = "r";
        text += std::to_string(row);
        text += name(i);
        return text;
    };

    // Declared backwards; the columns are kept, filled and printed in ascending name order.
    std::string header = "W(";
    for (int i = width - 1; i >= 0; --i) header += name(i) + " " + type(i) + (i > 0 ? ", " : ")\n");
    std::vector<int> rows = {0, 1, 0};
    std::string input_rows;
    for (int row : rows) {
        for (int i = 0; i < width; ++i) input_rows += value(row, i) + (i + 1 < width ? "," : "\n");
    }
    auto printed = [&](const std::string& table, const std::vector<int>& columns,
                       const std::vector<int>& rowlist, char prefix) {
        std::string text = table + "(";
        for (std::size_t k = 0; k < columns.size(); ++k) {
            std::string colname = name(columns[k]);
            colname[0] = prefix;
            text += colname + " " + type(columns[k]) + (k + 1 < columns.size() ? ", " : ")\n");
        }
        for (int row : rowlist) {
            for (std::size_t k = 0; k < columns.size(); ++k) {
                bool bare = columns[k] % 3 == 0;
                std::string v = value(row, columns[k]);
                text += (bare ? v : "'" + v + "'") + (k + 1 < columns.size() ? "," : "\n");
            }
        }
        return text + "\n";
    };
    std::vector<int> all(width);
    for (int i = 0; i < width; ++i) all[i] = i;
    const std::string echo = printed("W", all, rows, 'c');

    std::string renamed = "rename(W, V(";
    for (int i = width - 1; i >= 0; --i) {
        std::string newname = name(i);
        newname[0] = 'd';
        renamed += newname + (i > 0 ? "," : "))");
    }
    struct query {
        std::string name, text, result;
    };
    const std::vector<query> queries = {
        {"name-alone", "W", printed("W", all, {0, 1}, 'c')},
        {"project", "project(W, c09999, c00000, c05000, c00000)",
         printed("W", {0, 5000, 9999}, {0, 1}, 'c')},
        {"rename-all", renamed, printed("V", all, {0, 1}, 'd')},
        {"select", "select(W, EQ(c04321, 'r1c04321'))", printed("W", all, {1}, 'c')},
    };
    for (const auto& item : queries) {
        SCOPED_TRACE(item.name);
        fs::path dir = casedir(item.name);
        outcome got =
            runon(dir, item.text + "\n\n" + header + input_rows, (dir / "output.txt").string());
        ASSERT_TRUE(succeeded(got));
        std::string expected = item.text + "\n\n" + echo + item.result;
        EXPECT_TRUE(samebytes(readfile(dir / "output.txt").value_or("<no output file>"), expected));
    }
}

// ---------------------------------------------------------------------------------------
// Raw bytes

TEST_F(hostile, nul_high_bytes_and_lone_carriage_returns_pass_through_unchanged) {
    using namespace std::string_literals;
    std::string high;
    for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
    // The table's name holds a high byte, and so does a column name: columns are ordered by
    // unsigned bytes, so "v" (0x76) comes before "\xe9".
    const std::string table = "T\xe9";
    std::string header = table + "(\xe9 int, v char(8))";
    // Value lines list values in column order: v first. A carriage return right before a
    // line feed belongs to the line end; any other one is content.
    struct line {
        std::string input, printed;
    };
    const std::vector<line> lines = {
        {"'x\0y',1\n"s, "'x\0y',1\n"s},
        {"'x\0z',1\r\n"s, "'x\0z',1\n"s},
        {"'x\0y',1\n"s, "'x\0y',1\n"s},
        {"'" + high + "',2\n", "'" + high + "',2\n"},
        {"'a\rb',3\n", "'a\rb',3\n"},
        {"'c',4\r\r\n", "'c',4\r\n"},
        {"'\r',5\n", "'\r',5\n"},
        {"'\0',6\n"s, "'\0',6\n"s},
        {"'\x80\r\x81',\r7\n", "'\x80\r\x81',\r7\n"},
        {"'end\xff',8", "'end\xff',8\n"},
    };
    std::string rows, echo, thinned;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rows += lines[i].input;
        echo += lines[i].printed;
        if (i != 2) thinned += lines[i].printed;  // line 2 repeats line 0
    }
    const std::string printedheader = table + "(v char(8), \xe9 int)\n";
    struct query {
        std::string name, text, resultname;
    };
    const std::vector<query> queries = {
        {"name-alone", table, table},
        {"union", "union(" + table + ", " + table + ")", table + " U " + table},
        // 'x' is not equal to "x\0y": comparisons see every byte.
        {"select", "select(" + table + ", NEQ(v, 'x'))", table},
    };
    for (const auto& item : queries) {
        SCOPED_TRACE(item.name);
        fs::path dir = casedir(item.name);
        std::string input = item.text + "\r\n\r\n" + header + "\r\n" + rows;
        outcome got = runon(dir, input, (dir / "output.txt").string());
        ASSERT_TRUE(succeeded(got));
        std::string expected = item.text + "\n\n" + printedheader + echo + "\n" + item.resultname +
                               "(v char(8), \xe9 int)\n" + thinned + "\n";
        EXPECT_TRUE(samebytes(readfile(dir / "output.txt").value_or("<no output file>"), expected));
    }
}

// ---------------------------------------------------------------------------------------
// Input and output paths

TEST_F(hostile, input_path_that_is_a_folder_gives_input_error) {
    fs::path dir = casedir("input-folder");
    writefile(dir / "output.txt", "old content\n");
    launch how;
    how.args = {dir.string(), (dir / "output.txt").string()};
    outcome got = runwith(how);
    EXPECT_TRUE(refusedwithreason(got, "Input error!"));
    EXPECT_NE(got.err.find(": error: cannot read the input file: Is a directory\n"),
              std::string::npos);
    EXPECT_EQ(readfile(dir / "output.txt").value_or("<no output file>"), "old content\n");
    EXPECT_EQ(names(listing(dir)), "{output.txt}");
}

TEST_F(hostile, unwritable_output_gives_output_error_and_loses_nothing) {
    // Each case gets a folder holding input.txt and an older output.txt, which must keep its
    // content; `setup` adds what the case needs and gives the output path.
    struct unwritable {
        std::string name;
        std::function<std::string(const fs::path&)> setup;
        std::set<std::string> left;  // the folder's listing afterwards
        launch how;
    };
    launch filesize;
    filesize.filesizelimit = 4096;
    filesize.ignorefilesize = true;
    const std::set<std::string> plain = {"input.txt", "output.txt"};
    const std::vector<unwritable> cases = {
        {"the-folder-itself", [](const fs::path& dir) { return dir.string(); }, plain, {}},
        {"in-a-missing-folder",
         [](const fs::path& dir) { return (dir / "missing" / "output.txt").string(); },
         plain,
         {}},
        {"dev-full", [](const fs::path&) { return std::string("/dev/full"); }, plain, {}},
        {"link-into-a-missing-folder",
         [](const fs::path& dir) {
             fs::create_symlink("missing/output.txt", dir / "link.txt");
             return (dir / "link.txt").string();
         },
         {"input.txt", "link.txt", "output.txt"},
         {}},
        {"link-loop",
         [](const fs::path& dir) {
             fs::create_symlink("loop2", dir / "loop1");
             fs::create_symlink("loop1", dir / "loop2");
             return (dir / "loop1").string();
         },
         {"input.txt", "loop1", "loop2", "output.txt"},
         {}},
        // A write that fails part way, as on a full disk: the file size limit makes the
        // temporary file's write fail with EFBIG once 4 KiB are written.
        {"existing-file-on-a-full-device",
         [](const fs::path& dir) { return (dir / "output.txt").string(); }, plain, filesize},
    };
    std::string input = "T\n\nT(a int)\n";
    for (int i = 0; i < 20000; ++i) input += std::to_string(i) + "\n";
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::path dir = casedir(item.name);
        writefile(dir / "output.txt", "old content\n");
        std::string output = item.setup(dir);
        outcome got = runon(dir, input, output, item.how);
        EXPECT_TRUE(refusedwithreason(got, "Output error!"));
        EXPECT_EQ(readfile(dir / "output.txt").value_or("<no output file>"), "old content\n");
        EXPECT_EQ(names(listing(dir)), names(item.left)) << "a file was lost or left behind";
    }
    struct stat info;
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/full is no longer a device";
}

TEST_F(hostile, output_file_size_limit_with_default_signal_ends_in_output_error) {
    // Under a file size limit (ulimit -f) a write beyond it raises SIGXFSZ, which by default
    // ends the process. The run must still end with "Output error!", keep the old output
    // file and leave no temporary file behind.
    fs::path dir = casedir("file-size-limit");
    writefile(dir / "output.txt", "old content\n");
    std::string input = "T\n\nT(a int)\n";
    for (int i = 0; i < 20000; ++i) input += std::to_string(i) + "\n";
    launch how;
    how.filesizelimit = 4096;
    outcome got = runon(dir, input, (dir / "output.txt").string(), how);
    EXPECT_TRUE(refusedwithreason(got, "Output error!"));
    EXPECT_EQ(readfile(dir / "output.txt").value_or("<no output file>"), "old content\n");
    EXPECT_EQ(names(listing(dir)), "{input.txt output.txt}") << "a temporary file was left behind";
}

// Drains a FIFO on a thread: opens it without waiting for a writer, reads until the writer
// has come and gone (or, when `keep` bytes have arrived, closes it early), and gives up once
// told the writer is finished.
class fiforeader {
  public:
    fiforeader(const fs::path& path, std::size_t keep = std::string::npos)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), keep_(keep) {
        thread_ = std::thread([this] { drain(); });
    }
    ~fiforeader() { finish(); }
    // Call once the writer's process has ended; returns what was read.
    const std::string& finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return got_;
    }
    bool opened() const { return fd_ >= 0; }

  private:
    void drain() {
        if (fd_ < 0) return;
        char block[65536];
        while (got_.size() < keep_) {
            struct pollfd watch = {fd_, POLLIN, 0};
            int ready = ::poll(&watch, 1, 20);
            if (ready == 0) {
                if (stop_) break;
                continue;
            }
            ssize_t n = ::read(fd_, block, sizeof block);
            if (n > 0) {
                got_.append(block, static_cast<std::size_t>(n));
            } else if (n == 0) {
                if (watch.revents & POLLHUP) break;  // the writer came and closed
                if (stop_) break;
                struct timespec nap = {0, 2'000'000};
                ::nanosleep(&nap, nullptr);
            } else if (errno != EAGAIN && errno != EINTR) {
                break;
            }
        }
        ::close(fd_);
    }

    int fd_;
    std::size_t keep_;
    std::string got_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(hostile, fifo_and_devices_are_written_in_place) {
    // Large enough that the writer fills the pipe and has to wait for the reader.
    std::string input = "T\n\nT(a int)\n";
    std::string block = "T(a int)\n";
    for (int i = 0; i < 30000; ++i) {
        input += std::to_string(i) + "\n";
        block += std::to_string(i) + "\n";
    }
    block += "\n";
    const std::string expected = "T\n\n" + block + block;

    {
        SCOPED_TRACE("a FIFO with a reader");
        fs::path dir = casedir("fifo");
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
        fiforeader reader(dir / "pipe");
        ASSERT_TRUE(reader.opened());
        outcome got = runon(dir, input, (dir / "pipe").string());
        const std::string& drained = reader.finish();
        EXPECT_TRUE(succeeded(got));
        EXPECT_TRUE(samebytes(drained, expected));
        EXPECT_EQ(fs::symlink_status(dir / "pipe").type(), fs::file_type::fifo)
            << "the FIFO was replaced";
        EXPECT_EQ(names(listing(dir)), "{input.txt pipe}");
    }
    {
        SCOPED_TRACE("a FIFO whose reader goes away after one byte");
        fs::path dir = casedir("fifo-closed");
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
        fiforeader reader(dir / "pipe", 1);
        ASSERT_TRUE(reader.opened());
        outcome got = runon(dir, input, (dir / "pipe").string());
        reader.finish();
        EXPECT_TRUE(refusedwithreason(got, "Output error!"));
        EXPECT_EQ(fs::symlink_status(dir / "pipe").type(), fs::file_type::fifo);
        EXPECT_EQ(names(listing(dir)), "{input.txt pipe}");
    }
    {
        SCOPED_TRACE("/dev/null");
        fs::path dir = casedir("dev-null");
        std::set<std::string> before = listing("/dev");
        outcome got = runon(dir, input, "/dev/null");
        EXPECT_TRUE(succeeded(got));
        struct stat info;
        ASSERT_EQ(::stat("/dev/null", &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null is no longer a device";
        EXPECT_EQ(names(listing("/dev")), names(before)) << "a file was left in /dev";
        EXPECT_EQ(names(listing(dir)), "{input.txt}");
    }
}

TEST_F(hostile, symbolic_links_are_followed_and_stay_links) {
    struct linkcase {
        std::string name;
        // Makes the links and files in the folder; gives the output argument.
        std::function<std::string(const fs::path&)> setup;
        std::string written;  // the file that must receive the output, below the folder
        std::vector<std::pair<std::string, std::string>> links;  // link, target ("": any)
        std::set<std::string> left;                              // the folder's listing afterwards
        bool relative = false;  // run in the folder, the output argument relative to it
    };
    const std::vector<linkcase> cases = {
        {"relative-target",
         [](const fs::path& dir) {
             writefile(dir / "real.txt", "old\n");
             fs::create_symlink("real.txt", dir / "link.txt");
             return (dir / "link.txt").string();
         },
         "real.txt",
         {{"link.txt", "real.txt"}},
         {"input.txt", "link.txt", "real.txt"}},
        {"absolute-target",
         [](const fs::path& dir) {
             writefile(dir / "real.txt", "old\n");
             fs::create_symlink(dir / "real.txt", dir / "link.txt");
             return (dir / "link.txt").string();
         },
         "real.txt",
         {{"link.txt", ""}},
         {"input.txt", "link.txt", "real.txt"}},
        {"target-in-a-subfolder",
         [](const fs::path& dir) {
             fs::create_directory(dir / "sub");
             writefile(dir / "sub" / "real.txt", "old\n");
             fs::create_symlink("sub/real.txt", dir / "link.txt");
             return (dir / "link.txt").string();
         },
         "sub/real.txt",
         {{"link.txt", "sub/real.txt"}},
         {"input.txt", "link.txt", "sub"}},
        {"chain-of-two-links",
         [](const fs::path& dir) {
             writefile(dir / "real.txt", "old\n");
             fs::create_symlink("real.txt", dir / "link1.txt");
             fs::create_symlink("link1.txt", dir / "link2.txt");
             return (dir / "link2.txt").string();
         },
         "real.txt",
         {{"link1.txt", "real.txt"}, {"link2.txt", "link1.txt"}},
         {"input.txt", "link1.txt", "link2.txt", "real.txt"}},
        {"relative-argument-and-link-to-the-parent-folder",
         [](const fs::path& dir) {
             fs::create_directory(dir / "sub");
             writefile(dir / "real.txt", "old\n");
             fs::create_symlink("../real.txt", dir / "sub" / "link.txt");
             return std::string("sub/link.txt");
         },
         "real.txt",
         {{"sub/link.txt", "../real.txt"}},
         {"input.txt", "real.txt", "sub"},
         true},
        {"dangling-link-creates-its-file",
         [](const fs::path& dir) {
             fs::create_symlink("made.txt", dir / "link.txt");
             return (dir / "link.txt").string();
         },
         "made.txt",
         {{"link.txt", "made.txt"}},
         {"input.txt", "link.txt", "made.txt"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fs::path dir = casedir(item.name);
        std::string output = item.setup(dir);
        launch how;
        if (item.relative) how.cwd = dir;
        outcome got = runon(dir, kSmallInput, output, how);
        EXPECT_TRUE(succeeded(got));
        EXPECT_EQ(readfile(dir / item.written).value_or("<no output file>"), kSmallOutput);
        EXPECT_FALSE(fs::is_symlink(dir / item.written));
        for (const auto& [link, target] : item.links) {
            ASSERT_TRUE(fs::is_symlink(dir / link)) << link << " is no longer a link";
            if (!target.empty()) {
                EXPECT_EQ(fs::read_symlink(dir / link).string(), target);
            }
        }
        EXPECT_EQ(names(listing(dir)), names(item.left)) << "a file was lost or left behind";
        if (fs::is_directory(dir / "sub")) {
            EXPECT_LE(listing(dir / "sub").size(), 1u) << names(listing(dir / "sub"));
        }
    }
}

TEST_F(hostile, permission_bits_are_kept_or_follow_the_umask) {
    struct modecase {
        int existing;  // the mode of an existing output file, or -1 for none
        int umask;
        unsigned expected;
    };
    const std::vector<modecase> cases = {
        {0640, 022, 0640}, {0604, 077, 0604}, {0755, 0, 0755}, {0600, 022, 0600},
        {-1, 022, 0644},   {-1, 077, 0600},   {-1, 027, 0640}, {-1, 0, 0666},
    };
    for (const auto& item : cases) {
        std::string name = (item.existing < 0 ? "new" : "existing-" + octal(item.existing)) +
                           "-umask-" + octal(item.umask);
        SCOPED_TRACE(name);
        fs::path dir = casedir(name);
        fs::path output = dir / "output.txt";
        if (item.existing >= 0) {
            writefile(output, "old\n");
            ASSERT_EQ(::chmod(output.c_str(), static_cast<mode_t>(item.existing)), 0);
        }
        launch how;
        how.umask = item.umask;
        outcome got = runon(dir, kSmallInput, output.string(), how);
        EXPECT_TRUE(succeeded(got));
        EXPECT_EQ(readfile(output).value_or("<no output file>"), kSmallOutput);
        EXPECT_EQ(octal(modeof(output)), octal(item.expected));
        EXPECT_EQ(names(listing(dir)), "{input.txt output.txt}");
    }
}

// ---------------------------------------------------------------------------------------
// Memory

TEST_F(hostile, running_out_of_memory_or_rows_is_a_clean_failure) {
#ifdef RELQUERY_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#else
    // product(A, B) of two one-column tables of distinct names holds rows(A) * rows(B) rows.
    // With 3 GiB of address space, a product that fits the row limit still cannot be held;
    // with 1 GiB, one of 1.44e8 rows runs out part way: its two row maps alone take 1.15 GB.
    struct sizes {
        int first, second;
        rlim_t addresslimit;
        std::string message;
    };
    const rlim_t gib = rlim_t{1} << 30;
    const std::string tooMany = "error: the result would hold more than 4294967294 rows\n";
    const std::vector<sizes> cases = {
        {50000, 50000, 3 * gib, "Out of memory!"},  // 2.5e9 rows
        {12000, 12000, gib, "Out of memory!"},      // 1.44e8 rows
        {65535, 65536, 3 * gib, "Out of memory!"},  // 4294901760 rows, the most allowed
        {65535, 65537, 3 * gib, tooMany},           // 4294967295 rows, one over the limit
        {70000, 70000, 3 * gib, tooMany},
    };
    for (const auto& item : cases) {
        std::string name = std::to_string(item.first) + "x" + std::to_string(item.second);
        SCOPED_TRACE(name);
        std::string input = "product(A, B)\n\nA(a int)\n";
        for (int i = 0; i < item.first; ++i) input += std::to_string(i) + "\n";
        input += "\nB(b int)\n";
        for (int i = 0; i < item.second; ++i) input += std::to_string(i) + "\n";
        fs::path dir = casedir(name);
        launch how;
        how.addresslimit = item.addresslimit;
        outcome got = runon(dir, input, (dir / "output.txt").string(), how);
        if (item.message == tooMany) {
            EXPECT_TRUE(refusedwithdiagnostic(got));
            EXPECT_NE(got.err.find(tooMany), std::string::npos) << got.describe();
        } else {
            EXPECT_TRUE(refused(got, item.message));
        }
        EXPECT_EQ(names(listing(dir)), "{input.txt}") << "an output or stray file was left";
    }
#endif
}

}  // namespace
