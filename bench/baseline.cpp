// I/O floor for the benchmark: the least work a program doing relquery's job
// must do. It reads the whole input file, splits it into lines and each line
// into values at commas (keeping the value offsets in one flat array, as a
// compact table store would), and writes an output file of a given size in
// large blocks. The output bytes are the input bytes repeated; only the size
// matters.
//
// usage: baseline INPUT OUTPUT SIZE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: baseline INPUT OUTPUT SIZE\n");
        return 2;
    }
    const unsigned long long out_size = std::strtoull(argv[3], nullptr, 10);

    int in = ::open(argv[1], O_RDONLY);
    if (in < 0) {
        std::perror(argv[1]);
        return 1;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        std::perror("fstat");
        return 1;
    }
    std::string buf(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < buf.size()) {
        ssize_t r = ::read(in, buf.data() + got, buf.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::perror("read");
            return 1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    buf.resize(got);
    ::close(in);

    // Split into lines and values: one offset per value start, one per line.
    std::vector<uint32_t> value_starts;
    std::vector<uint32_t> line_starts;
    value_starts.reserve(got / 8 + 16);
    line_starts.reserve(got / 32 + 16);
    const char* base = buf.data();
    const char* end = base + got;
    const char* p = base;
    while (p < end) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* le = nl ? nl : end;
        line_starts.push_back(static_cast<uint32_t>(p - base));
        value_starts.push_back(static_cast<uint32_t>(p - base));
        for (const char* q = p; q < le; ++q)
            if (*q == ',') value_starts.push_back(static_cast<uint32_t>(q + 1 - base));
        p = le + 1;
    }

    int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(argv[2]);
        return 1;
    }
    // Fill a 1 MiB block from the input bytes and write it until SIZE is reached.
    const size_t block = 1u << 20;
    std::string chunk;
    chunk.reserve(block);
    if (got == 0) chunk.assign(block, '\n');
    while (chunk.size() < block) chunk.append(buf, 0, std::min(got, block - chunk.size()));
    unsigned long long left = out_size;
    while (left > 0) {
        size_t n = left < block ? static_cast<size_t>(left) : block;
        if (!write_all(out, chunk.data(), n)) {
            std::perror("write");
            return 1;
        }
        left -= n;
    }
    if (::close(out) != 0) {
        std::perror("close");
        return 1;
    }
    // Use the split so that it cannot be optimised away.
    return (value_starts.size() + line_starts.size()) == 0 && got != 0 ? 3 : 0;
}
