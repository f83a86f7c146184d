#pragma once
// Copying as a file manager does: a folder with everything in it, a link as a link (never what it
// points at), a file's bytes; permission bits and modification times kept, so a copy sorts where
// its original did in the date view. Targets are always created exclusively: nothing is ever
// overwritten or merged into.
#include <string>

#include "base/result.h"

namespace tovra {

// Copies the item at source to target, which must not exist. Failure texts are whole messages:
// "同じ名前が既に存在します: " and target when target appeared meanwhile, otherwise the entry that
// failed (source itself, or the one inside the folder being copied), ": " and the detail (the
// system's text, or the refusal of a pipe, device or socket). A folder copy that fails part-way
// leaves what it copied and says so on a line of its own, naming the new folder; a file copy that
// fails leaves nothing.
Status copy_item(const std::string& source, const std::string& target);

// The folder source copied into the new folder target; the same failure texts as copy_item.
Status copy_dir_recursive(const std::string& source, const std::string& target);

// Removes a file, a link (not what it points at) or a folder with everything in it. Failure: the
// system's text.
Status remove_item(const std::string& path);

}  // namespace tovra
