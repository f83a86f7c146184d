#include "commands/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "base/text_util.h"
#include "base/utf8.h"
#include "commands/line_search.h"
#include "commands/path_extension.h"
#include "commands/tree_walk.h"
#include "commands/unicode_case.h"

namespace tovra {
namespace {

constexpr std::array<std::string_view, 38> kTextExtensions{
    "md",  "markdown", "txt", "text", "log",  "csv",  "tsv", "json", "yaml", "yml",
    "toml", "ini",     "cfg", "conf", "xml",  "html", "htm", "css",  "js",   "mjs",
    "cjs", "ts",       "tsx", "jsx",  "py",   "rs",   "go",  "java", "c",    "h",
    "cpp", "hpp",      "cs",  "rb",   "sh",   "bat",  "ps1", "sql"};
constexpr std::array<std::string_view, 3> kMdOnlyExtensions{"md", "markdown", "txt"};

constexpr std::size_t kBinaryProbeBytes = 1024;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool has_searched_extension(std::string_view name, bool md_only) {
  const std::string ext = lower_extension(std::string(name));
  const auto listed = [&](const auto& list) { return std::find(list.begin(), list.end(), ext) != list.end(); };
  return md_only ? listed(kMdOnlyExtensions) : listed(kTextExtensions);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool fits(const struct stat& st, std::uint64_t max_bytes) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= max_bytes;
}

// Bytes reused from file to file: growing it neither copies nor zero-fills, and it never shrinks.
class ScratchBuffer {
 public:
  char* room_for(std::size_t n) {
    if (n > capacity_) {
      capacity_ = std::max(n, capacity_ * 2);
      data_ = std::make_unique_for_overwrite<char[]>(capacity_);
    }
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// Reads at most size bytes (the size the open file reported, already within the limit), so a file
// that grows meanwhile is never read past it. Nothing on a read error.
std::optional<std::string_view> read_prefix(int fd, std::size_t size, ScratchBuffer& buffer) {
  char* data = buffer.room_for(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(data, got);
}

std::string hit_text(std::string_view line, std::size_t max_chars) {
  const std::string_view trimmed = trim_unicode_space(line);
  const std::size_t keep = utf8_prefix_bytes(trimmed, max_chars);
  std::string text(trimmed.substr(0, keep));
  if (keep < trimmed.size()) text.append(kEllipsis);
  return text;
}

class Search {
 public:
  Search(const std::string& query, bool case_sensitive, bool md_only, const SearchLimits& limits)
      : needle_(case_sensitive ? query : unicode_lower(query)),
        needle_is_ascii_(is_ascii(needle_)),
        case_sensitive_(case_sensitive),
        md_only_(md_only),
        limits_(limits) {}

  WalkStep visit(const WalkEntry& e) {
    if (e.is_dir || !has_searched_extension(e.name, md_only_)) return WalkStep::Continue;
    // A device or pipe is never even opened; what a link points at is known only once opened.
    if (e.d_type != DT_REG && e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return WalkStep::Continue;
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; what is opened is then
    // checked itself, so a link to a huge file or to a pipe is never read.
    FileDescriptor fd(openat(e.dir_fd, e.os_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0) {
      // Not readable, but still one of the files taken up when it is a text file within the limit.
      if (fstatat(e.dir_fd, e.os_name, &st, 0) != 0 || !fits(st, limits_.max_file_bytes)) return WalkStep::Continue;
      return count_candidate();
    }
    if (fstat(fd.get(), &st) != 0 || !fits(st, limits_.max_file_bytes)) return WalkStep::Continue;
    if (count_candidate() == WalkStep::Stop) return WalkStep::Stop;
    const auto bytes = read_prefix(fd.get(), static_cast<std::size_t>(st.st_size), raw_);
    if (!bytes) return WalkStep::Continue;
    return search_file(e, *bytes);
  }

  SearchResult take_result() { return std::move(result_); }

 private:
  WalkStep count_candidate() {
    if (result_.files_scanned == limits_.max_files) {
      ++result_.files_scanned;  // the file that stopped the search counts, unread
      result_.truncated = true;
      return WalkStep::Stop;
    }
    ++result_.files_scanned;
    return WalkStep::Continue;
  }

  WalkStep search_file(const WalkEntry& e, std::string_view raw) {
    if (std::memchr(raw.data(), 0, std::min(raw.size(), kBinaryProbeBytes))) return WalkStep::Continue;

    const bool ascii = is_ascii(raw);
    std::string_view text = raw;
    if (!ascii && !is_valid_utf8_quick(raw)) {
      decoded_ = utf8_lossy(raw);
      text = decoded_;
    }
    std::string_view haystack = text;
    bool same_offsets = true;
    if (!case_sensitive_) {
      if (ascii) {
        if (!needle_is_ascii_) return WalkStep::Continue;  // lowered ASCII stays ASCII
        char* out = ascii_lowered_.room_for(text.size());
        ascii_lower(text, out);
        haystack = std::string_view(out, text.size());
      } else {
        unicode_lower_into(text, lowered_);
        haystack = lowered_;
        same_offsets = false;
      }
    }

    std::string path;
    for_each_matching_line(text, haystack, same_offsets, needle_, [&](std::uint32_t line_no, std::string_view line) {
      if (path.empty()) path = e.path();
      result_.hits.push_back(SearchHit{path, line_no, hit_text(line, limits_.max_text_chars)});
      if (result_.hits.size() < limits_.max_hits) return true;
      result_.truncated = true;
      return false;
    });
    return result_.truncated ? WalkStep::Stop : WalkStep::Continue;
  }

  const std::string needle_;
  const bool needle_is_ascii_;
  const bool case_sensitive_;
  const bool md_only_;
  const SearchLimits limits_;
  // Reused from file to file.
  ScratchBuffer raw_;
  ScratchBuffer ascii_lowered_;
  std::string decoded_;
  std::string lowered_;
  SearchResult result_;
};

}  // namespace

Result<SearchResult> search_in_files(const std::string& root, const std::string& query, bool case_sensitive,
                                     bool md_only, const SearchLimits& limits) {
  if (is_all_unicode_space(query)) return SearchResult{};
  Search search(query, case_sensitive, md_only, limits);
  walk_tree(root, [&](const WalkEntry& e) { return search.visit(e); });
  return search.take_result();
}

}  // namespace tovra
