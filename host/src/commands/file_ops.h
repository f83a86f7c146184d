#pragma once
// The page's operations on the user's files and folders: pasting (copying or moving), duplicating,
// moving to the trash, creating and renaming. None of them ever replaces or merges into an
// existing item, and none deletes anything except the source of a move that was copied to another
// file system. Every failure is one message text, which the page shows after its own prefix.
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/trash.h"

namespace tovra {

// True when a is b or lies inside it, compared by components after resolving links (the paths as
// given where either cannot be resolved).
bool path_same_or_inside(const std::string& a, const std::string& b);

// Each source copied (or moved) into dest_dir under a free name; the result paths in order. The
// first failure ends the call; the sources before it stay copied or moved.
Result<std::vector<std::string>> copy_into(const std::vector<std::string>& sources, const std::string& dest_dir,
                                           bool move_files);
// A copy beside the item, always under a " - コピー" name.
Result<std::string> duplicate_path(const std::string& path);
Status trash_path(platform::Trash& trash, const std::string& path);
Status create_folder(const std::string& path);
// A new Markdown file holding "# 見出し\n".
Status create_markdown(const std::string& path);
Status rename_path(const std::string& from, const std::string& to);

}  // namespace tovra
