#pragma once
// Where a document's history lives: ".tovra-history/<file name>" beside it, or, for documents in
// an assistant's working folder (".claude", ".agents", ".codex"), under the local application
// data, so those folders stay free of the program's files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tovra {

inline constexpr const char* kHistoryDirName = ".tovra-history";

struct HistoryPlace {
  std::filesystem::path folder;  // holds the version files and index.json
  std::string file;              // the document's file name as text (undecodable bytes as U+FFFD)
  // The document's absolute folder when it lies inside an assistant's folder; the history's key
  // folder then names it in "source.txt".
  std::optional<std::filesystem::path> agent_folder;
  // folder again, as the folder the user's path reaches (the document's own folder, or the local
  // data folder) and the program's own folders below it, which are never reached through a link.
  std::filesystem::path base;
  std::vector<std::string> own;
};

using LocalDataRoot = std::function<Result<std::filesystem::path>()>;

// The document's absolute folder when some component of it is an assistant's folder, else nothing.
Result<std::optional<std::filesystem::path>> find_agent_dir_ancestor(const std::filesystem::path& path);

// Computes the place; creates nothing. A path that ends in "/", "." or ".." names no file: its
// "history folder" would be the user's own folder.
Result<HistoryPlace> history_dir_for(const std::filesystem::path& path, const LocalDataRoot& local_data);

}  // namespace tovra
