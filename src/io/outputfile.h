// The output file, replaced only once its new content is complete.
#pragma once

#include <string>

namespace relquery {

// A regular file (or a path that does not exist yet) is written to a temporary file in the
// same folder, which is renamed over it by commit(): until then the old content stays, and
// on any error it is kept and the temporary file removed. A device or a pipe is written in
// place. Symbolic links are followed to the file they name. Every failure ends the run with
// "Output error!".
class outputfile {
  public:
    // `what` names the file in messages: "output file", "trace file".
    outputfile(const std::string& path, std::string what);
    ~outputfile();
    outputfile(const outputfile&) = delete;
    outputfile& operator=(const outputfile&) = delete;

    // False when the bytes could not be written; error() then tells why.
    bool write(const char* bytes, std::size_t size);
    int error() const { return error_; }
    // Closes the file, its new content still set aside until commit(): many files can be
    // written before any of them replaces its old content.
    void finish();
    void commit();

  private:
    void openinplace();
    void opentemporary(unsigned mode, bool keepmode);

    std::string target_;
    std::string what_;
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    int error_ = 0;  // the error number of the write that failed
};

// Writes all of `bytes` to the descriptor, again after an interrupted write. False when a
// write fails, with its error number in `error`.
bool writefully(int fd, const char* bytes, std::size_t size, int& error);

}  // namespace relquery
