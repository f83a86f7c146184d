#pragma once
// Listing one folder for the page, and walking a whole tree for quick open and the date view.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovra {

inline constexpr std::size_t kDefaultRecursiveListMax = 30000;
inline constexpr std::size_t kDefaultScanMax = 20000;

struct DirEntryInfo {
  std::string name;
  std::string path;
  bool is_dir = false;  // a real folder; a symbolic link to one is not
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // Unix milliseconds
};

struct DirName {
  std::string name;
  bool is_dir = false;
};

struct ListedEntry {
  std::string path;
  std::string rel;
  bool is_dir = false;
};

struct ScannedFile {
  std::string path;
  std::string rel;
  std::string name;
  std::uint64_t modified = 0;
  std::uint64_t size = 0;
};

template <typename Entry>
struct TreeListing {
  std::vector<Entry> files;
  bool truncated = false;
};

// The folder's entries without dot-names, folders first, then by lower-cased name.
// Failure: "path: " and the system's text when the folder cannot be opened; the system's text
// alone when reading it fails part-way.
Result<std::vector<DirEntryInfo>> list_dir(const std::string& path);
// The same entries in the same order with their names and kinds alone: no entry's metadata is asked
// for where the folder's reading told its kind, so a folder of tens of thousands answers at once.
// Fails as list_dir does.
Result<std::vector<DirName>> list_dir_names(const std::string& path);
// Every file and folder under root in walk order; stops when max entries are listed.
Result<TreeListing<ListedEntry>> list_files_recursive(const std::string& root, std::size_t max);
// Every file under root with its size and time; stops when max files are listed.
Result<TreeListing<ScannedFile>> scan_files_meta(const std::string& root, std::size_t max);
// The text every path of a walk of root starts with: each path is it followed by the entry's rel.
std::string walk_path_base(const std::string& root);

// True for the folders that walks do not enter.
bool is_skipped_dir(std::string_view name);
// base and name with one "/" between them ("\" is an ordinary character in names here).
std::string join_path(std::string_view base, std::string_view name);

}  // namespace tovra
