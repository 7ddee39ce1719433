// Child processes for the batch's checks.
#include "app/checkpool.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "io/outputfile.h"

// Sanitizers reserve far more address space than a limit on it allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RELQUERY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RELQUERY_SANITIZED 1
#endif
#endif

namespace relquery {

namespace {

namespace fs = std::filesystem;

// Core dumps off, and the memory limit on the whole child.
void limit(const poollimits& limits) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#ifdef RELQUERY_SANITIZED
    (void)limits;
#else
    if (limits.megabytes > 0) {
        rlim_t bytes = static_cast<rlim_t>(limits.megabytes) << 20;
        rlimit memory{bytes, bytes};
        setrlimit(RLIMIT_AS, &memory);
    }
#endif
}

// The processor time the child may use up to: what it used so far and `seconds` more, after
// which SIGXCPU ends it.
void allowseconds(unsigned seconds) {
    rusage used;
    getrusage(RUSAGE_SELF, &used);
    rlim_t spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    rlimit cpu;
    getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = std::min<rlim_t>(spent + seconds, cpu.rlim_max);
    setrlimit(RLIMIT_CPU, &cpu);
}

// In the child: checks the exercises of one submission from `first` on, appending each
// result to `path` as soon as it is known (its size on a line, then its bytes), and ends
// without the parent's exit work.
[[noreturn]] void child(const std::vector<exercise>& exercises, std::size_t first,
                        const submission& who, const checkoptions& options,
                        const poollimits& limits, const std::string& path) {
    limit(limits);
    int status = 0;
    try {
        std::ofstream file(path, std::ios::binary);
        for (std::size_t e = first; e < exercises.size() && file.good(); ++e) {
            allowseconds(limits.seconds);
            std::string bytes = serialize(checktask(exercises[e], who, options));
            file << bytes.size() << "\n" << bytes;
            file.flush();
        }
        status = file.good() ? 0 : 1;
    } catch (...) {
        status = 1;
    }
    _exit(status);
}

// The results a child wrote, in order.
std::vector<taskresult> readresults(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<taskresult> results;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t feed = bytes.find('\n', at);
        if (feed == std::string::npos) break;
        std::size_t size = std::strtoul(bytes.c_str() + at, nullptr, 10);
        if (bytes.size() - feed - 1 < size) break;
        taskresult result;
        if (!deserialize(bytes.substr(feed + 1, size), result)) break;
        results.push_back(std::move(result));
        at = feed + 1 + size;
    }
    return results;
}

// Why a child that ended early stopped.
std::string stopreason(int status) {
    if (!WIFSIGNALED(status)) return "the submission ran out of memory";
    int signal = WTERMSIG(status);
    if (signal == SIGXCPU || signal == SIGKILL) return "the submission ran out of time";
    return "the check stopped with signal " + std::to_string(signal);
}

struct start {
    std::size_t submission, exercise;
};

}  // namespace

std::vector<std::vector<taskresult>> checkinchildren(
    const std::vector<exercise>& exercises, const std::vector<submission>& submissions,
    const checkoptions& options, const poollimits& limits,
    const std::function<void(std::size_t done, std::size_t all)>& progress) {
    std::size_t count = exercises.size();
    std::vector<std::vector<taskresult>> results(submissions.size(),
                                                 std::vector<taskresult>(count));
    std::size_t all = submissions.size() * count, done = 0;
    char pattern[] = "/tmp/relquery-check-XXXXXX";
    bool folder = mkdtemp(pattern) != nullptr;
    // One child per submission; one that stops early is followed by another from the
    // exercise after the one it stopped at.
    std::deque<start> waiting;
    for (std::size_t s = 0; s < submissions.size() && count > 0; ++s) waiting.push_back({s, 0});
    std::map<pid_t, start> running;
    auto pathof = [&](std::size_t s) { return (fs::path(pattern) / std::to_string(s)).string(); };
    auto give = [&](start at, std::size_t e, taskresult result) {
        results[at.submission][e] = std::move(result);
        progress(++done, all);
    };
    while (!waiting.empty() || !running.empty()) {
        while (!waiting.empty() && running.size() < static_cast<std::size_t>(limits.jobs)) {
            start at = waiting.front();
            waiting.pop_front();
            pid_t pid = folder ? fork() : -1;
            if (pid == 0) {
                child(exercises, at.exercise, submissions[at.submission], options, limits,
                      pathof(at.submission));
            }
            if (pid > 0) {
                running[pid] = at;
                continue;
            }
            for (std::size_t e = at.exercise; e < count; ++e) {
                give(at, e, stoppedtask(exercises[e], "the check could not start"));
            }
        }
        if (running.empty()) continue;
        int status = 0;
        pid_t ended = waitpid(-1, &status, 0);
        auto found = running.find(ended);
        if (found == running.end()) continue;
        start at = found->second;
        running.erase(found);
        std::vector<taskresult> got = readresults(pathof(at.submission));
        std::size_t e = at.exercise;
        for (std::size_t i = 0; i < got.size() && e < count; ++i) give(at, e++, std::move(got[i]));
        if (e < count) {
            give(at, e, stoppedtask(exercises[e], stopreason(status)));
            if (e + 1 < count) waiting.push_front({at.submission, e + 1});
        }
        std::error_code failed;
        fs::remove(pathof(at.submission), failed);
    }
    if (folder) {
        std::error_code failed;
        fs::remove_all(pattern, failed);
    }
    return results;
}

}  // namespace relquery
