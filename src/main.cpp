// relquery: evaluates the relational-algebra query on the first line of a text file over the
// tables that follow it, and writes the query, every table and the result to another file.
#include <csignal>

#include "driver.h"

int main(int argc, char** argv) {
    // A closed pipe on the output should end the run with "Output error!", not kill it.
    std::signal(SIGPIPE, SIG_IGN);
    return runcommandline(argc, argv);
}
