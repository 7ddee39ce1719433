#include "io/tracefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "diag/errors.h"

namespace relquery {

namespace {

// A file without a name in the folder for temporary files: the system removes it once it
// is closed, whatever way the run ends.
int unnamedfile() {
    std::FILE* file = std::tmpfile();
    if (!file) failsystem(kOutputError, "cannot create a temporary file for the trace", errno);
    int fd = ::dup(fileno(file));
    int error = errno;
    std::fclose(file);
    if (fd < 0) failsystem(kOutputError, "cannot create a temporary file for the trace", error);
    return fd;
}

// Runs `work` on the trace file; a failure points at the trace's path.
template <typename Work>
void astrace(const std::string& path, Work work) {
    try {
        work();
    } catch (failure& stop) {
        stop.path = path == "-" ? "<stdout>" : path;
        throw;
    }
}

}  // namespace

tracefile::tracefile(const std::string& path)
    : path_(path),
      buffer_([this](const char* bytes, std::size_t size) { return write(bytes, size); }) {
    astrace(path_, [this] {
        if (path_ == "-") {
            waiting_ = unnamedfile();
        } else {
            file_ = std::make_unique<outputfile>(path_, "trace file");
        }
    });
}

tracefile::~tracefile() {
    if (waiting_ >= 0) ::close(waiting_);
}

bool tracefile::write(const char* bytes, std::size_t size) {
    if (file_) return file_->write(bytes, size);
    return writefully(waiting_, bytes, size, error_);
}

void tracefile::commit() {
    astrace(path_, [this] {
        if (!buffer_.flush()) {
            failsystem(kOutputError, "cannot write the trace file",
                       file_ ? file_->error() : error_);
        }
        if (file_) {
            file_->commit();
            return;
        }
        copyout();
    });
}

// Standard output gets the trace from its temporary file.
void tracefile::copyout() {
    if (::lseek(waiting_, 0, SEEK_SET) != 0)
        failsystem(kOutputError, "cannot read the trace back", errno);
    char block[1 << 16];
    while (true) {
        ssize_t got = ::read(waiting_, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failsystem(kOutputError, "cannot read the trace back", errno);
        if (got == 0) return;
        int error = 0;
        if (!writefully(STDOUT_FILENO, block, static_cast<std::size_t>(got), error))
            failsystem(kOutputError, "cannot write standard output", error);
    }
}

}  // namespace relquery
