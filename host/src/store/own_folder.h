#pragma once
// The program's own folders and files: the history beside a document, fix-run backups, comment
// images, the date view's store, and what it keeps in its data folder. A folder from a cloned
// repository or an unpacked archive can carry links under exactly those names, pointing anywhere
// the user may write; a write through one would replace a file the user never chose. So below the
// folder the user named (whose path may go through links of the user's own), every folder is
// opened relative to its parent's descriptor and every file is made or replaced inside it, never
// through a link. A link in place of one is refused with the system's own text for that (ELOOP),
// and nothing is written.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/file_read.h"
#include "store/file_write.h"

namespace tovra {

class OwnFolder {
 public:
  enum class Make { no, yes };

  // base, with links followed (made with its parents when make is yes), then each of names below
  // it in turn, none of them a link. Nothing when a folder is missing and make is no. Failure
  // text: the path of the folder at fault, ": " and the detail.
  static Result<std::optional<OwnFolder>> open(const std::filesystem::path& base, const std::vector<std::string>& names,
                                               Make make);
  // The same, with every missing folder made.
  static Result<OwnFolder> make(const std::filesystem::path& base, const std::vector<std::string>& names);

  OwnFolder(OwnFolder&& other) noexcept;
  OwnFolder& operator=(OwnFolder&& other) noexcept;
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  ~OwnFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path path_of(const std::string& name) const { return path_ / name; }

  // Writes bytes as the whole new content of name: a temporary beside it, renamed over it. What
  // holds the name must be a regular file the user may write, or nothing. The file gets mode when
  // given, else the mode of the file it replaces. Failure: "path: detail".
  Status replace_file(const std::string& name, std::string_view bytes, std::optional<mode_t> mode = std::nullopt) const;
  // Whether replace_file would take name on: the same refusals, nothing written.
  Status check_replaceable(const std::string& name) const;
  // Makes name with bytes, whole or not at all, only where nothing holds the name yet.
  CreateOutcome create_file(const std::string& name, std::string_view bytes, int* error = nullptr) const;
  // At most max_bytes of a regular file; a link, pipe, device or folder is refused unread.
  // Failure text: the detail alone.
  Result<FileBytes> read_file(const std::string& name,
                              std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max()) const;
  // Whether name is a regular file (a link counts as none); its status into *st when given.
  bool has_regular_file(const std::string& name, struct stat* st = nullptr) const;
  // The names in the folder, in the system's order.
  std::vector<std::string> names() const;

  // Removes name when it is a regular file; anything else stays.
  void remove_file(const std::string& name) const;
  // Removes the folder name with everything in it; links inside go as links, their targets stay.
  // A missing folder is no failure; a link or a file in its place is. Failure: "path: detail".
  Status remove_tree(const std::string& name) const;
  // Removes the folder name when it is an empty folder; anything else stays.
  void remove_if_empty(const std::string& name) const;
  // Temporaries of interrupted writes, untouched for over a minute, whose target passes ours.
  void remove_stale_temporaries(const std::function<bool(std::string_view target)>& ours) const;

 private:
  OwnFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Result<std::optional<struct stat>> replaceable(const std::string& name) const;
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace tovra
