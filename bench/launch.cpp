// Process launcher for the benchmark runner: runs a list of jobs one after
// another and prints, per job, its wall time and the peak resident set of the
// child process.
//
// The runner does not start the measured programs itself: a child forked from
// the Python interpreter would report the interpreter's resident set as its
// peak (the kernel keeps the larger of the pre-exec and post-exec peaks).
// This launcher is small and statically linked, so that floor is small.
//
// usage: launch JOBFILE
// JOBFILE: one job per line, fields separated by tabs: the working folder,
// the program, then its arguments. Each job's standard input and output are
// /dev/null and its standard error is appended to stderr.txt in its folder.
// Output, one line per job: wall nanoseconds, max resident set in KiB, exit
// status (or 128 + signal number), CPU nanoseconds (user and system, all threads).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launch JOBFILE\n");
        return 2;
    }
    std::FILE* jobs = std::fopen(argv[1], "r");
    if (!jobs) {
        std::perror(argv[1]);
        return 2;
    }
    std::string line;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, jobs)) {
        line.append(buf);
        if (line.empty() || line.back() != '\n') continue;
        line.pop_back();
        std::vector<std::string> f;
        size_t s = 0;
        for (;;) {
            size_t t = line.find('\t', s);
            f.push_back(line.substr(s, t == std::string::npos ? std::string::npos : t - s));
            if (t == std::string::npos) break;
            s = t + 1;
        }
        line.clear();
        if (f.size() < 2) {
            std::fprintf(stderr, "bad job line\n");
            return 2;
        }
        std::vector<char*> args;
        for (size_t i = 1; i < f.size(); ++i) args.push_back(f[i].data());
        args.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, f[0].c_str());
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "stderr.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);

        timespec t0{}, t1{};
        clock_gettime(CLOCK_MONOTONIC, &t0);
        pid_t pid;
        int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(rc));
            return 2;
        }
        int status = 0;
        rusage ru{};
        while (wait4(pid, &status, 0, &ru) < 0) {
            if (errno != EINTR) {
                std::perror("wait4");
                return 2;
            }
        }
        clock_gettime(CLOCK_MONOTONIC, &t1);
        long long ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        auto nanos = [](const timeval& t) { return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; };
        long long cpu = nanos(ru.ru_utime) + nanos(ru.ru_stime);
        std::printf("%lld %ld %d %lld\n", ns, ru.ru_maxrss, code, cpu);
    }
    std::fclose(jobs);
    return 0;
}
