#pragma once
// Saving a document the user may edit, wherever it is. The whole-file write needs a temporary file
// and a rename in the document's folder; a writable file in a folder the user cannot write, or
// another user's file in a sticky folder, refuses those, and a rename would leave a file's other
// hard links with the old text. Such a file is written in place instead, after its current bytes
// were copied to a backup in the program's cache folder; a failed write puts them back.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra {

// For a caller that holds FILE_WRITE_LOCK. Failure text: the path, ": " and the detail.
Status save_document(const std::string& path, std::string_view bytes);
// The same, taking FILE_WRITE_LOCK.
Status save_document_locked(const std::string& path, std::string_view bytes);

// Tests keep backups in a folder of their own; nothing restores the cache folder.
void set_save_backup_dir_for_tests(std::optional<std::filesystem::path> folder);

}  // namespace tovra
