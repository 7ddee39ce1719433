/*
 * Buffers a trace and sends it either to a named output file or, when the path is "-", to an
 * unnamed temporary file. The buffer hands its bytes to write(), which chooses the target by
 * whether file_ is set. Standard output gets nothing until commit(), which flushes the buffer
 * first, since the copy would otherwise lack the last bytes.
 */
#include "tracefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "errors.h"

namespace {

bool writeall(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure, as trying again could loop forever.
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// A file without a name in the folder for temporary files: the system removes it once it
// is closed, whatever way the run ends.
int unnamedfile() {
    std::FILE* file = std::tmpfile();
    if (!file) fail(channel::err, kOutputError);
    // fclose() closes the stream's own descriptor, so a duplicate keeps the file alive.
    int fd = ::dup(fileno(file));
    std::fclose(file);
    if (fd < 0) fail(channel::err, kOutputError);
    return fd;
}

}  // namespace

tracefile::tracefile(const std::string& path)
    : buffer_([this](const char* bytes, std::size_t size) { return write(bytes, size); }) {
    if (path == "-") {
        waiting_ = unnamedfile();
    } else {
        file_ = std::make_unique<outputfile>(path);
    }
}

tracefile::~tracefile() {
    if (waiting_ >= 0) ::close(waiting_);
}

bool tracefile::write(const char* bytes, std::size_t size) {
    return file_ ? file_->write(bytes, size) : writeall(waiting_, bytes, size);
}

void tracefile::commit() {
    if (!buffer_.flush()) fail(channel::err, kOutputError);
    if (file_) {
        file_->commit();
        return;
    }
    // Writing left the offset at the end, where the first read would find nothing.
    if (::lseek(waiting_, 0, SEEK_SET) != 0) fail(channel::err, kOutputError);
    char block[1 << 16];
    while (true) {
        ssize_t got = ::read(waiting_, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(channel::err, kOutputError);
        if (got == 0) return;
        if (!writeall(STDOUT_FILENO, block, static_cast<std::size_t>(got)))
            fail(channel::err, kOutputError);
    }
}
