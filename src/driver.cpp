#include "driver.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "datatable.h"
#include "errors.h"
#include "linereader.h"
#include "options.h"
#include "outbuffer.h"
#include "outputfile.h"
#include "parstree.h"

namespace {

// Evaluation recurses once per nesting level of the query; this stack holds the deepest
// query allowed several times over (about 20 MB in an optimised build, 70 MB with
// sanitizers). Only the pages actually used are ever backed by memory.
constexpr std::size_t kEvaluationStack = std::size_t{256} << 20;

struct loaded {
    std::string query;
    std::vector<parstree::table> tables;
    std::vector<long> headerlines;  // the input file's line of each table's header
    parstree::table result;
};

// The query is the first line. Then blocks follow: a header line and its value lines, up to
// a line that is empty or holds only blanks. Such lines between blocks are skipped.
void load(linereader& in, loaded& run) {
    std::string_view line;
    if (in.next(line)) run.query = line;
    std::shared_ptr<datatable> current;
    while (in.next(line)) {
        bool blank = line.find_first_not_of(' ') == std::string_view::npos;
        if (current && !blank) {
            current->addline(line, in.number());
        } else if (current) {
            current.reset();
        } else if (!blank) {
            current = std::make_shared<datatable>(line, in.number());
            run.tables.push_back(current);
            run.headerlines.push_back(in.number());
        }
    }
}

void evaluatehere(loaded& run) {
    parstree tree(run.tables, run.query);
    run.result = tree.result();
}

bool write(const loaded& run, outbuffer& out) {
    out.put(run.query);
    out.put("\n\n");
    for (const auto& table : run.tables) {
        if (!out.good()) return false;
        table->print(out);
    }
    run.result->print(out);
    return out.flush();
}

void* runwork(void* work) {
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

// Runs `work` on a thread with a stack deep enough for the nesting limit; an exception
// thrown there is thrown again here.
void onbigstack(const std::function<void()>& work) {
    std::exception_ptr error;
    std::function<void()> guarded = [&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kEvaluationStack);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, runwork, &guarded);
    pthread_attr_destroy(&attributes);
    if (started != 0) throw std::bad_alloc();
    pthread_join(thread, nullptr);
    if (error) std::rethrow_exception(error);
}

// A query nests at most one level per byte, so a short one fits the ordinary stack (even a
// sanitizer build's, at about 1.4 KB a level) and needs no thread of its own.
constexpr std::size_t kShortQuery = 4096;

void evaluate(loaded& run) {
#ifdef __EMSCRIPTEN__
    // WebAssembly runs on one thread, whose stack the module's build sizes for the deepest
    // query.
    evaluatehere(run);
    return;
#endif
    if (run.query.size() < kShortQuery) {
        evaluatehere(run);
    } else {
        onbigstack([&run] { evaluatehere(run); });
    }
}

// Runs `body`, turning every way a run can fail into its message and status 1.
int guarded(const std::function<void()>& body, std::string& out, std::string& err) {
    try {
        body();
        return 0;
    } catch (const failure& stop) {
        (stop.where == channel::out ? out : err) = stop.message;
    } catch (const std::bad_alloc&) {
        err = kOutOfMemory;
    } catch (const std::length_error&) {
        err = kOutOfMemory;
    }
    return 1;
}

void writeall(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

// "-" is standard input, which is read but not closed.
void readfile(const std::string& path, loaded& run) {
    if (path == "-") {
        linereader in(STDIN_FILENO);
        load(in, run);
        return;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(channel::err, kInputError);
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        fail(channel::err, kInputError);
    }
    try {
        linereader in(fd);
        load(in, run);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

bool writestdout(const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t wrote = ::write(STDOUT_FILENO, bytes, size);
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Writes the output file, or standard output for "-"; either only once the run has
// succeeded, so a failed run leaves no partial output behind.
void writeoutput(const loaded& run, const std::string& path) {
    if (path == "-") {
        outbuffer buffer(writestdout);
        if (!write(run, buffer)) fail(channel::err, kOutputError);
        return;
    }
    outputfile file(path);
    outbuffer buffer(
        [&file](const char* bytes, std::size_t size) { return file.write(bytes, size); });
    if (!write(run, buffer)) fail(channel::err, kOutputError);
    file.commit();
}

}  // namespace

int runcommandline(int argc, const char* const* argv) {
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
            writeall(STDERR_FILENO, kUsageMessage);
            return 1;
        case commandline::action::run:
            break;
    }
    const runoptions& options = parsed.options;
    std::string out, err;
    int status = guarded(
        [&] {
            loaded run;
            readfile(options.inputpath, run);
            evaluate(run);
            writeoutput(run, options.outputpath);
        },
        out, err);
    writeall(STDOUT_FILENO, out);
    writeall(STDERR_FILENO, err);
    return status;
}

int runonbytes(std::string_view input, const runoptions& options, runreport& report) {
    (void)options;
    report = runreport{};
    report.status = guarded(
        [&] {
            loaded run;
            linereader in(input);
            load(in, run);
            evaluate(run);
            outbuffer buffer([&report](const char* bytes, std::size_t size) {
                report.output.append(bytes, size);
                return true;
            });
            write(run, buffer);
        },
        report.out, report.err);
    if (report.status != 0) report.output.clear();
    return report.status;
}

int runonbytes(std::string_view input, std::string& output, std::string& out, std::string& err) {
    runreport report;
    int status = runonbytes(input, runoptions{}, report);
    output = std::move(report.output);
    out = std::move(report.out);
    err = std::move(report.err);
    return status;
}
