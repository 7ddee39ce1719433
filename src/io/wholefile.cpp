/*
 * Reads from the descriptor's current position in blocks, without relying on a size known
 * beforehand; after a read error, `text` keeps the blocks that were already appended.
 */
#include "io/wholefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace relquery {

int readwhole(int fd, std::string& text) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    char block[1 << 16];
    while (true) {
        ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        text.append(block, static_cast<std::size_t>(got));
    }
}

}  // namespace relquery
