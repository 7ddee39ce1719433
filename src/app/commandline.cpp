// The command line's adapter of the run: files and standard streams.
#include "app/commandline.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/checkcommand.h"
#include "app/options.h"
#include "app/run.h"
#include "diag/errors.h"
#include "io/outputfile.h"
#include "io/tracefile.h"
#include "io/wholefile.h"

namespace relquery {

namespace {

// Follows the fixed usage message, which ends without a line feed.
constexpr const char* kUsageHint = "\nSee relquery --help for the options.\n";

// Messages are written as far as they can be; there is nobody left to tell of a failure.
void writeall(int fd, const std::string& text) {
    int error = 0;
    writefully(fd, text.data(), text.size(), error);
}

// "-" is standard input, which is read but not closed.
std::unique_ptr<linereader> openinput(const std::string& path) {
    if (path == "-") return std::make_unique<linereader>(STDIN_FILENO, false);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failsystem(kInputError, "cannot open the input file", errno);
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        failsystem(kInputError, "cannot read the input file", error);
    }
    return std::make_unique<linereader>(fd, true);
}

// The whole query file, or standard input for "-". A failure names the file.
std::string readqueryfile(const std::string& path) {
    bool standard = path == "-";
    int fd = standard ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        error = readwhole(fd, text);
        if (!standard) ::close(fd);
    }
    if (error != 0) {
        try {
            failsystem(kInputError,
                       fd < 0 ? "cannot open the query file" : "cannot read the query file", error);
        } catch (failure& stop) {
            stop.path = standard ? "<stdin>" : path;
            throw;
        }
    }
    return text;
}

// Writes `body` to the output file, or to standard output for "-"; either only once the run
// has succeeded, so a failed run leaves no partial output behind. What goes with it (a trace,
// data files) is put in place just before it, after everything that can fail but the final
// rename.
void writetohere(const std::string& path, const std::function<bool(outbuffer&)>& body,
                 const std::function<void()>& before) {
    if (path == "-") {
        int error = 0;
        outbuffer buffer([&error](const char* bytes, std::size_t size) {
            return writefully(STDOUT_FILENO, bytes, size, error);
        });
        if (!body(buffer)) failsystem(kOutputError, "cannot write standard output", error);
        before();
        return;
    }
    outputfile file(path, "output file");
    outbuffer buffer(
        [&file](const char* bytes, std::size_t size) { return file.write(bytes, size); });
    if (!body(buffer)) failsystem(kOutputError, "cannot write the output file", file.error());
    before();
    file.commit();
}

// The same; its failures name the file they are about.
void writeto(const std::string& path, const std::function<bool(outbuffer&)>& body,
             const std::function<void()>& before) {
    try {
        writetohere(path, body, before);
    } catch (failure& stop) {
        if (stop.path.empty()) stop.path = path == "-" ? "<stdout>" : path;
        throw;
    }
}

// The data files of an SQL script, written into their folder (made when missing) but set
// aside until commit(), which puts them in place together.
class datafolder {
  public:
    explicit datafolder(std::string path) : path_(std::move(path)) {
        if (path_.back() != '/') path_ += '/';
    }

    void write(const std::vector<std::string>& names,
               const std::function<bool(std::size_t, outbuffer&)>& body) {
        if (::mkdir(path_.c_str(), 0777) != 0 && errno != EEXIST) {
            fail(path_, "cannot make the data folder", errno);
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string path = path_ + names[i];
            try {
                files_.push_back(std::make_unique<outputfile>(path, "data file"));
                outputfile& file = *files_.back();
                outbuffer buffer([&file](const char* bytes, std::size_t size) {
                    return file.write(bytes, size);
                });
                if (!body(i, buffer)) {
                    failsystem(kOutputError, "cannot write the data file", file.error());
                }
                file.finish();
            } catch (failure& stop) {
                if (stop.path.empty()) stop.path = path;
                throw;
            }
        }
    }

    void commit() {
        for (auto& file : files_) file->commit();
    }

  private:
    [[noreturn]] static void fail(const std::string& path, const std::string& what, int error) {
        try {
            failsystem(kOutputError, what, error);
        } catch (failure& stop) {
            stop.path = path;
            throw;
        }
    }

    std::string path_;
    std::vector<std::unique_ptr<outputfile>> files_;
};

}  // namespace

int runcommandline(int argc, const char* const* argv) {
    // `relquery check ...` is a command of its own, with its own words.
    if (argc >= 2 && std::string_view(argv[1]) == "check") {
        return runcheckcommand(argc - 1, argv + 1);
    }
    commandline parsed = parsecommandline(argc, argv);
    switch (parsed.what) {
        case commandline::action::help:
            writeall(STDOUT_FILENO, helptext());
            return 0;
        case commandline::action::version:
            writeall(STDOUT_FILENO, std::string("relquery ") + RELQUERY_VERSION + "\n");
            return 0;
        case commandline::action::badoption:
            writeall(STDERR_FILENO, parsed.problem + "\n");
            return 2;
        case commandline::action::usage:
            writeall(STDERR_FILENO, std::string(kUsageMessage) + kUsageHint);
            return 1;
        case commandline::action::run:
            break;
    }
    const runoptions& options = parsed.options;
    std::unique_ptr<tracefile> trace;
    runtargets targets;
    targets.input = [&] { return openinput(options.inputpath); };
    // Loading grows a few large buffers, which come straight from the kernel so that growing
    // moves pages (see main). Evaluation instead frees and takes buffers of about the same
    // size at every step: kept in the process, each step reuses the last one's pages instead
    // of having fresh ones mapped and zeroed (300 nested selects: 89,000 page faults to 2,400).
    targets.evaluating = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    };
    targets.queryfile = [&] { return readqueryfile(options.querypath); };
    targets.trace = [&]() -> outbuffer& {
        trace = std::make_unique<tracefile>(options.tracepath);
        return trace->out();
    };
    std::unique_ptr<datafolder> data;
    targets.data = [&](const std::vector<std::string>& names,
                       const std::function<bool(std::size_t, outbuffer&)>& body) {
        data = std::make_unique<datafolder>(options.sqldata);
        data->write(names, body);
    };
    targets.output = [&](const std::function<bool(outbuffer&)>& body) {
        writeto(options.outputpath, body, [&] {
            if (trace) trace->commit();
            if (data) data->commit();
        });
    };
    // Warnings are only looked for when they will be shown, so a run without them costs
    // nothing more. With --werror they are errors, looked for and shown whatever --warnings
    // says: a run that fails must say why.
    bool show = options.werror || options.warnings == warnmode::always ||
                (options.warnings == warnmode::automatic && ::isatty(STDERR_FILENO) == 1);
    targets.lookforwarnings = show;
    targets.showwarnings = show;
    runreport report = run(options, targets);
    writeall(STDOUT_FILENO, report.out);
    writeall(STDERR_FILENO, report.err);
    return report.status;
}

}  // namespace relquery
