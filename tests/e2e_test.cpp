// Runs every case folder under cases/ against the real binary, in a fresh temporary folder,
// and compares the exit status, both streams and the output file byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readfile(const fs::path& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string replaceall(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<std::string> caseargs(const fs::path& folder) {
    std::vector<std::string> args = {"{in}", "{out}"};
    if (auto listed = readfile(folder / "args")) {
        args.clear();
        std::istringstream lines(*listed);
        for (std::string line; std::getline(lines, line);) args.push_back(line);
    }
    // The run's working folder is the temporary folder, so the paths are given relative to
    // it, as a user would type them; messages that name them then read the same every run.
    for (auto& arg : args) {
        arg = replaceall(arg, "{in}", "input.txt");
        arg = replaceall(arg, "{out}", "output.txt");
        arg = replaceall(arg, "{dir}", ".");
    }
    return args;
}

struct outcome {
    int status = -1;
    std::string out, err;
};

outcome run(const std::vector<std::string>& args, const fs::path& input, const fs::path& streams,
            const fs::path& cwd) {
    std::vector<char*> argv;
    std::string binary = RELQUERY_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    fs::path outpath = streams / "stdout", errpath = streams / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string oldcwd = fs::current_path();
    fs::current_path(cwd);
    pid_t child = 0;
    int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ);
    fs::current_path(oldcwd);
    posix_spawn_file_actions_destroy(&actions);
    outcome result;
    if (spawned != 0) return result;
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readfile(outpath).value_or("");
    result.err = readfile(errpath).value_or("");
    return result;
}

std::vector<fs::path> findcases() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(RELQUERY_CASES)) {
        if (!entry.is_directory()) continue;
        const fs::path& folder = entry.path();
        if (fs::exists(folder / "input.txt") || fs::exists(folder / "args"))
            found.push_back(folder);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string casename(const fs::path& folder) {
    std::string name = fs::relative(folder, RELQUERY_CASES).string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class endtoend : public testing::TestWithParam<fs::path> {};

TEST_P(endtoend, matches) {
    const fs::path& folder = GetParam();
    char pattern[] = "/tmp/relquery-case-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern, dir = root / "run";
    fs::create_directory(dir);
    if (fs::exists(folder / "input.txt")) fs::copy_file(folder / "input.txt", dir / "input.txt");
    if (fs::exists(folder / "query.ra")) fs::copy_file(folder / "query.ra", dir / "query.ra");
    if (fs::exists(folder / "output.before")) {
        fs::copy_file(folder / "output.before", dir / "output.txt");
    }
    // Files the run reads besides the input (a check's queries and test databases): copied
    // as they are, and each must hold the same bytes after the run.
    std::set<std::string> given;
    if (fs::is_directory(folder / "files")) {
        for (const auto& entry : fs::directory_iterator(folder / "files")) {
            fs::copy_file(entry.path(), dir / entry.path().filename());
            given.insert(entry.path().filename().string());
        }
    }
    std::vector<std::string> args = caseargs(folder);
    fs::path input = fs::exists(folder / "stdin") ? folder / "stdin" : fs::path("/dev/null");
    outcome got = run(args, input, root, dir);

    std::string command = RELQUERY_BINARY;
    for (const auto& arg : args) command += " '" + arg + "'";
    SCOPED_TRACE("case " + folder.string() + "\ncommand: " + command + "\nstatus: " +
                 std::to_string(got.status) + "\nstdout:\n" + got.out + "\nstderr:\n" + got.err);

    std::string status = readfile(folder / "status").value_or("0");
    EXPECT_EQ(got.status, std::stoi(status));
    EXPECT_EQ(got.out, readfile(folder / "stdout").value_or(""));
    EXPECT_EQ(got.err, readfile(folder / "stderr").value_or(""));

    // The paths are the arguments that are no option, and every one after "--" (but "-" for
    // a standard stream).
    std::vector<std::string> paths;
    bool optionsended = false;
    for (const auto& arg : args) {
        if (arg == "-") continue;
        if (optionsended || arg.empty() || arg[0] != '-') paths.push_back(arg);
        optionsended = optionsended || arg == "--";
    }
    // `relquery check` has no output file of its own: what it writes is under expected/.
    bool checkform = !args.empty() && args[0] == "check";
    fs::path output =
        dir / (paths.size() >= 2 && !checkform ? fs::path(paths[1]) : fs::path("output.txt"));
    auto expected = readfile(folder / "output.txt");
    if (!expected) expected = readfile(folder / "output.before");
    if (expected) {
        EXPECT_EQ(readfile(output).value_or("<no output file>"), *expected);
    } else {
        EXPECT_FALSE(fs::is_regular_file(output)) << "an output file was written";
    }

    // A trace file, when the case expects one, is compared like the output file.
    std::set<std::string> allowed = {"input.txt", "output.txt", "query.ra",
                                     output.filename().string()};
    for (const std::string& name : given) {
        allowed.insert(name);
        EXPECT_EQ(readfile(dir / name), readfile(folder / "files" / name))
            << "the run changed " << name;
    }
    // Files the run writes besides the output file: each with the bytes expected.
    if (fs::is_directory(folder / "expected")) {
        for (const auto& entry : fs::directory_iterator(folder / "expected")) {
            std::string name = entry.path().filename().string();
            allowed.insert(name);
            EXPECT_EQ(readfile(dir / name).value_or("<not written>"), readfile(entry.path()))
                << "the file " << name;
        }
    }
    if (auto trace = readfile(folder / "trace.txt")) {
        allowed.insert("trace.txt");
        EXPECT_EQ(readfile(dir / "trace.txt").value_or("<no trace file>"), *trace);
    }

    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(allowed.count(name)) << "stray file left behind: " << name;
    }
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(cases, endtoend, testing::ValuesIn(findcases()),
                         [](const testing::TestParamInfo<fs::path>& param) {
                             return casename(param.param);
                         });

}  // namespace
