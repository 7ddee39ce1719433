// Child processes for the batch's checks.
#include "app/checkpool.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

void limit(const poollimits& limits) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    rlimit cpu{limits.seconds, limits.seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
#ifndef RELQUERY_SANITIZED
    if (limits.megabytes > 0) {
        rlim_t bytes = static_cast<rlim_t>(limits.megabytes) << 20;
        rlimit memory{bytes, bytes};
        setrlimit(RLIMIT_AS, &memory);
    }
#endif
}

// In the child: check, write the result to `path`, and end without the parent's exit work.
[[noreturn]] void child(const exercise& task, const submission& who, const checkoptions& options,
                        const poollimits& limits, const std::string& path) {
    limit(limits);
    int status = 0;
    try {
        std::string bytes = serialize(checktask(task, who, options));
        std::ofstream file(path, std::ios::binary);
        file << bytes;
        status = file.good() ? 0 : 1;
    } catch (...) {
        status = 1;
    }
    _exit(status);
}

taskresult collect(const exercise& task, int status, const std::string& path) {
    taskresult result;
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        bool time = signal == SIGXCPU || signal == SIGKILL;
        return stoppedtask(task, time ? "the submission ran out of time"
                                      : "the check stopped with signal " + std::to_string(signal));
    }
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (WEXITSTATUS(status) != 0 || !deserialize(bytes, result)) {
        // Most likely memory that ran out outside the run, which catches its own.
        return stoppedtask(task, "the submission ran out of memory");
    }
    return result;
}

}  // namespace

std::vector<std::vector<taskresult>> checkinchildren(
    const std::vector<exercise>& exercises, const std::vector<submission>& submissions,
    const checkoptions& options, const poollimits& limits,
    const std::function<void(std::size_t done, std::size_t all)>& progress) {
    std::vector<std::vector<taskresult>> results(submissions.size(),
                                                 std::vector<taskresult>(exercises.size()));
    std::size_t all = submissions.size() * exercises.size();
    char pattern[] = "/tmp/relquery-check-XXXXXX";
    if (!mkdtemp(pattern)) {
        for (std::size_t i = 0; i < all; ++i) {
            results[i / exercises.size()][i % exercises.size()] =
                stoppedtask(exercises[i % exercises.size()], "the check could not start");
        }
        return results;
    }
    fs::path folder = pattern;
    std::map<pid_t, std::size_t> running;
    std::size_t next = 0, done = 0;
    auto pathof = [&](std::size_t task) { return (folder / std::to_string(task)).string(); };
    while (done < all) {
        while (next < all && running.size() < static_cast<std::size_t>(std::max(limits.jobs, 1))) {
            const exercise& task = exercises[next % exercises.size()];
            const submission& who = submissions[next / exercises.size()];
            pid_t pid = fork();
            if (pid == 0) child(task, who, options, limits, pathof(next));
            if (pid < 0) {
                results[next / exercises.size()][next % exercises.size()] =
                    stoppedtask(task, "the check could not start");
                ++done;
            } else {
                running[pid] = next;
            }
            ++next;
        }
        if (running.empty()) continue;
        int status = 0;
        pid_t ended = waitpid(-1, &status, 0);
        auto found = running.find(ended);
        if (found == running.end()) continue;
        std::size_t task = found->second;
        running.erase(found);
        results[task / exercises.size()][task % exercises.size()] =
            collect(exercises[task % exercises.size()], status, pathof(task));
        std::error_code failed;
        fs::remove(pathof(task), failed);
        progress(++done, all);
    }
    std::error_code failed;
    fs::remove_all(folder, failed);
    return results;
}

}  // namespace relquery
