#pragma once
// Reading files whole or up to a limit, refusing what is not a regular file before reading from it.
#include <cstdint>
#include <limits>
#include <string>

#include "base/result.h"

namespace tovra {

struct FileBytes {
  std::string bytes;
  std::uint64_t size = 0;  // the file's size as the system reported it before the read
};

// At most max_bytes from the start, with the buffer reserved once. A pipe, device or folder is
// refused without being read, so nothing here can block on one. Failure text: the detail alone
// (the caller puts the path in front).
Result<FileBytes> read_file_prefix(const std::string& path,
                                   std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
Result<std::string> read_whole_file(const std::string& path);
// The same for a file already open for reading (opened without blocking, so a pipe never holds it up).
Result<FileBytes> read_open_file(int fd, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace tovra
