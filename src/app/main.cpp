// relquery: evaluates the relational-algebra query on the first line of a text file over the
// tables that follow it, and writes the query, every table and the result to another file.
#include <malloc.h>

#include <csignal>

#include "app/commandline.h"

int main(int argc, char** argv) {
    // A closed pipe or a file size limit on the output should end the run with
    // "Output error!", not kill it half-way.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Large buffers come straight from the kernel, so growing one moves pages instead of
    // copying bytes, and the threshold stays put instead of rising as buffers are freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return relquery::runcommandline(argc, argv);
}
