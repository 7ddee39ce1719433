// Reading a whole file through an open descriptor: what the query file and the files a check
// reads share.
#pragma once

#include <string>

namespace relquery {

// Appends everything `fd` holds to `text`; 0 when it was all read, else the error number
// (EISDIR for a folder). The descriptor stays open.
int readwhole(int fd, std::string& text);

}  // namespace relquery
