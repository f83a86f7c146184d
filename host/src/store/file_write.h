#pragma once
// Whole-file writes that never leave a half-written file.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"

namespace tovra {

// Serialises the whole-file writes of documents (and a document's read, compare and write where a
// save depends on what is on disk). A std::mutex cannot be left poisoned: when a holder fails, its
// guard releases the lock and the next writer goes on.
extern std::mutex FILE_WRITE_LOCK;

// Writes bytes as the file's whole new content: a temporary file in the same folder, flushed,
// then renamed over the target (mode kept, a symlink written through to its target).
// Failure text: the path, ": " and the system's error text.
Status write_file_atomic(const std::string& path, std::string_view bytes);
// The same, holding FILE_WRITE_LOCK across the write.
Status write_file_locked(const std::string& path, std::string_view bytes);
// write_file_atomic for callers with a message of their own: the failure text is the detail alone.
Status replace_file_contents(const std::string& path, std::string_view bytes);

// Writes all of the bytes at the descriptor's position through the same write call (and test
// seam) as the whole-file writes; 0 or the errno of the failure.
int write_bytes_fully(int fd, std::string_view bytes);

// What making a file under a name no one holds yet came to (OwnFolder::create_file).
enum class CreateOutcome { Created, Existed, CreateFailed, WriteFailed };

// Test seam: the call that writes into the temporary file (the system's write when null), so a
// test can make a write fail part way through.
using FileWriteFn = ssize_t (*)(int fd, const void* buf, std::size_t count);
void set_file_write_fn_for_tests(FileWriteFn fn);

}  // namespace tovra
