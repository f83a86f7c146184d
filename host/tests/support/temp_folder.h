/*
 * Gives a test its own folder and small helpers to fill and inspect it. The constructor creates
 * the folder and the destructor deletes it, so paths from file and write are good only while the
 * object lives. The free functions take full paths and also work on subfolders.
 */
#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tovra::testing {

// The names in a folder, sorted: shows that no temporary file was left behind.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so without sorting the comparisons with fixed lists
  // would depend on the file system.
  std::sort(out.begin(), out.end());
  return out;
}

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    // The process id and two random numbers keep test runs at the same time out of each other's
    // folders.
    path_ = std::filesystem::temp_directory_path() /
            ("tovra-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    // A test may have taken write permission from the folder, and then its entries could not be
    // deleted. The error code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    // Makes missing parents, so "elsewhere/real.md" works in an empty folder.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    overwrite(p, bytes);
    return p;
  }
  static void overwrite(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::vector<std::string> names() const { return names_in(path_); }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline mode_t mode_bits(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type: 0100640 becomes 0640. If stat fails, the zeroed struct gives 0.
  return st.st_mode & 07777;
}

}  // namespace tovra::testing
