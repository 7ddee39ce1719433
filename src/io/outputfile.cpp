/*
 * Chooses in the constructor how a path is written, then sends the bytes through one descriptor.
 * temporary_ records the choice: when it holds a name, commit() renames that file over target_ and
 * the destructor deletes it if no commit took place; when it is empty, the bytes go straight to
 * the target. Writing must be over before finish(), which gives up the descriptor; commit() calls
 * finish() itself.
 */
#include "io/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "diag/errors.h"

namespace relquery {

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

std::string folderof(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The system call cuts a long target short without an error, so a result that fills the buffer may
// be incomplete: 256 bytes read into 256 are read again into 512.
std::string readlink(const std::string& path, const std::string& what) {
    std::vector<char> target(256);
    while (true) {
        ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
        if (got < 0) failsystem(kOutputError, "cannot follow the link of the " + what, errno);
        if (static_cast<std::size_t>(got) < target.size())
            return {target.data(), static_cast<std::size_t>(got)};
        target.resize(target.size() * 2);
    }
}

}  // namespace

outputfile::outputfile(const std::string& path, std::string what)
    : target_(path), what_(std::move(what)) {
    const std::string cannotwrite = "cannot write the " + what_;
    // What the path finally names decides: a device or a pipe (/dev/stdout may lead to one
    // through links that name no real file) is written in place.
    struct stat named;
    if (::stat(path.c_str(), &named) == 0) {
        if (S_ISDIR(named.st_mode)) failsystem(kOutputError, cannotwrite, EISDIR);
        if (!S_ISREG(named.st_mode)) {
            openinplace();
            return;
        }
    }
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info;
        if (::lstat(target_.c_str(), &info) != 0) {
            // Also reached through a link whose file does not exist yet: target_ is by then the
            // name the link gives, and that file is created.
            if (errno != ENOENT) failsystem(kOutputError, cannotwrite, errno);
            opentemporary(0666, false);
            return;
        }
        if (S_ISLNK(info.st_mode)) {
            std::string link = readlink(target_, what_);
            if (link.empty()) {
                failsystem(kOutputError, "cannot follow the link of the " + what_, ENOENT);
            }
            // A relative link counts from the folder the link is in, not from the working folder:
            // "out/a" linking to "b" becomes "out/b".
            target_ = link.front() == '/' ? link : folderof(target_) + "/" + link;
            continue;
        }
        if (S_ISDIR(info.st_mode)) failsystem(kOutputError, cannotwrite, EISDIR);
        if (S_ISREG(info.st_mode)) {
            opentemporary(info.st_mode & 07777, true);
        } else {
            openinplace();
        }
        return;
    }
    failsystem(kOutputError, "cannot follow the link of the " + what_, ELOOP);
}

outputfile::~outputfile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void outputfile::openinplace() {
    // No O_CREAT: this runs only after the target was found to exist.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) failsystem(kOutputError, "cannot open the " + what_, errno);
}

// A new file gets the permissions any newly created file would get; an existing one keeps
// its own.
void outputfile::opentemporary(unsigned mode, bool keepmode) {
    // The same folder keeps both names on one file system, which rename() needs.
    std::string name = folderof(target_) + "/.relquery-XXXXXX";
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
        failsystem(kOutputError, "cannot create a file in the " + what_ + "'s folder", errno);
    temporary_ = name;
    if (!keepmode) {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 turns
        // 0666 into 0644; fchmod() does not apply the mask itself.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
        failsystem(kOutputError, "cannot set the permissions of the " + what_, errno);
    }
}

bool outputfile::write(const char* bytes, std::size_t size) {
    return writefully(fd_, bytes, size, error_);
}

void outputfile::finish() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before closing, so that the destructor does not close the descriptor again when
    // close() fails, and a second finish() does nothing.
    fd_ = -1;
    if (::close(fd) != 0) failsystem(kOutputError, "cannot write the " + what_, errno);
}

void outputfile::commit() {
    finish();
    if (temporary_.empty()) return;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        failsystem(kOutputError, "cannot replace the " + what_, errno);
    }
    temporary_.clear();
}

bool writefully(int fd, const char* bytes, std::size_t size, int& error) {
    while (size > 0) {
        ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write of 0 bytes sets no errno; reporting EIO ends the loop instead of trying
            // forever.
            error = done < 0 ? errno : EIO;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace relquery
