// The trace file of `--trace FILE`: written step by step while the query is evaluated, and
// put in place only once the whole run has succeeded, like the output file.
#pragma once

#include <memory>
#include <string>

#include "io/outputfile.h"
#include "table/outbuffer.h"

namespace relquery {

class tracefile {
  public:
    // "-" is standard output: the trace then waits in an unnamed temporary file, so that
    // nothing reaches standard output before the run has succeeded, and memory does not grow
    // with the trace.
    explicit tracefile(const std::string& path);
    ~tracefile();
    tracefile(const tracefile&) = delete;
    tracefile& operator=(const tracefile&) = delete;

    outbuffer& out() { return buffer_; }
    // Puts the whole trace in place; any failure ends the run with "Output error!".
    void commit();

  private:
    bool write(const char* bytes, std::size_t size);
    void copyout();

    std::string path_;
    std::unique_ptr<outputfile> file_;  // null for standard output
    int waiting_ = -1;                  // the temporary file for standard output
    int error_ = 0;                     // the error number of its write that failed
    outbuffer buffer_;
};

}  // namespace relquery
