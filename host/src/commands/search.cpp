#include "commands/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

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

// Whether the text holds a character whose full lower-case mapping has an ASCII letter in it: only
// "İ" (to "i" and a combining dot) and the Kelvin sign (to "k"). Without them, an ASCII needle can
// only match where the text's own ASCII letters are, so lowering those alone finds the same lines,
// at the same offsets, as lowering the whole text.
bool lowers_into_ascii(std::string_view text) {
  return text.find("\xC4\xB0") != std::string_view::npos || text.find("\xE2\x84\xAA") != std::string_view::npos;
}

std::string hit_text(std::string_view line, std::size_t max_chars) {
  const std::string_view trimmed = trim_unicode_space(line);
  const std::size_t keep = utf8_prefix_bytes(trimmed, max_chars);
  std::string text(trimmed.substr(0, keep));
  if (keep < trimmed.size()) text.append(kEllipsis);
  return text;
}

// A file the walk found that may be searched: by its name and what the folder said of it.
struct Candidate {
  std::string os_path;
  std::string path;  // UTF-8, as hits show it
};

// What one file gave: whether it is one of the files taken up (a text file within the size limit,
// readable or not), and its hits, never more than the whole search keeps.
struct FileOutcome {
  bool counted = false;
  std::vector<SearchHit> hits;
};

// Searches one file at a time with buffers of its own; one per thread.
class FileSearcher {
 public:
  FileSearcher(const std::string& needle, bool case_sensitive, const SearchLimits& limits)
      : needle_(needle), needle_is_ascii_(is_ascii(needle_)), case_sensitive_(case_sensitive), limits_(limits) {}

  FileOutcome search(const Candidate& c) {
    FileOutcome out;
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; what is opened is then
    // checked itself, so a link to a huge file or to a pipe is never read.
    FileDescriptor fd(open(c.os_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0) {
      // Not readable, but still one of the files taken up when it is a text file within the limit.
      out.counted = stat(c.os_path.c_str(), &st) == 0 && fits(st, limits_.max_file_bytes);
      return out;
    }
    if (fstat(fd.get(), &st) != 0 || !fits(st, limits_.max_file_bytes)) return out;
    out.counted = true;
    const auto bytes = read_prefix(fd.get(), static_cast<std::size_t>(st.st_size), raw_);
    if (bytes) search_text(c, *bytes, out.hits);
    return out;
  }

 private:
  void search_text(const Candidate& c, std::string_view raw, std::vector<SearchHit>& hits) {
    if (std::memchr(raw.data(), 0, std::min(raw.size(), kBinaryProbeBytes))) return;

    const bool ascii = is_ascii(raw);
    std::string_view text = raw;
    if (!ascii && !is_valid_utf8_quick(raw)) {
      decoded_ = utf8_lossy(raw);
      text = decoded_;
    }
    std::string_view haystack = text;
    bool same_offsets = true;
    if (!case_sensitive_) {
      if (ascii && !needle_is_ascii_) return;  // lowered ASCII stays ASCII
      if (ascii || (needle_is_ascii_ && !lowers_into_ascii(text))) {
        char* out = ascii_lowered_.room_for(text.size());
        ascii_lower(text, out);
        haystack = std::string_view(out, text.size());
      } else {
        unicode_lower_into(text, lowered_);
        haystack = lowered_;
        same_offsets = false;
      }
    }
    for_each_matching_line(text, haystack, same_offsets, needle_, [&](std::uint32_t line_no, std::string_view line) {
      hits.push_back(SearchHit{c.path, line_no, hit_text(line, limits_.max_text_chars)});
      return hits.size() < limits_.max_hits;
    });
  }

  const std::string& needle_;
  const bool needle_is_ascii_;
  const bool case_sensitive_;
  const SearchLimits& limits_;
  ScratchBuffer raw_;
  ScratchBuffer ascii_lowered_;
  std::string decoded_;
  std::string lowered_;
};

// The walk finds the candidates in order on the calling thread while one thread per core reads and
// searches them; their outcomes are taken up strictly in the walk's order, so the hits, the count
// of files and where the limits stop the search are those of a search of one file after another.
class ParallelSearch {
 public:
  ParallelSearch(const std::string& query, bool case_sensitive, bool md_only, const SearchLimits& limits)
      : needle_(case_sensitive ? query : unicode_lower(query)),
        case_sensitive_(case_sensitive),
        md_only_(md_only),
        limits_(limits) {}

  SearchResult run(const std::string& root) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < cores; ++i) {
      try {
        workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the threads that started do the work
      }
    }
    walk_tree(root, [&](const WalkEntry& e) { return found(e); });
    {
      std::lock_guard<std::mutex> hold(mutex_);
      walk_done_ = true;
    }
    more_.notify_all();
    if (workers.empty()) work();  // no thread could start: the walk's thread searches
    for (std::thread& t : workers) t.join();
    return std::move(result_);
  }

 private:
  WalkStep found(const WalkEntry& e) {
    if (e.is_dir || !has_searched_extension(e.name, md_only_)) return WalkStep::Continue;
    // A device or pipe is never even opened; what a link points at is known only once opened.
    if (e.d_type != DT_REG && e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return WalkStep::Continue;
    std::size_t waiting = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopped_) return WalkStep::Stop;
      files_.push_back(Candidate{join_path(e.folder.os_path, e.os_name), e.path()});
      outcomes_.emplace_back();
      waiting = files_.size() - next_;
    }
    // Workers are woken a batch at a time: a wake-up per file costs more than small files take.
    if (waiting % kBatch == 0) more_.notify_one();
    return WalkStep::Continue;
  }

  void work() {
    FileSearcher searcher(needle_, case_sensitive_, limits_);
    std::vector<const Candidate*> batch;
    std::vector<FileOutcome> outcomes;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      more_.wait(lock, [&] { return stopped_ || walk_done_ || files_.size() - next_ >= kBatch; });
      if (stopped_ || next_ >= files_.size()) return;
      const std::size_t first = next_;
      next_ = std::min(files_.size(), next_ + kBatch);
      batch.clear();
      for (std::size_t i = first; i < next_; ++i) batch.push_back(&files_[i]);  // a deque's elements stay put
      lock.unlock();
      outcomes.clear();
      for (const Candidate* file : batch) outcomes.push_back(searcher.search(*file));
      lock.lock();
      for (std::size_t i = 0; i < outcomes.size(); ++i) outcomes_[first + i] = std::move(outcomes[i]);
      take_up_in_order();
    }
  }

  // Under the lock: takes up every outcome that is next in the walk's order.
  void take_up_in_order() {
    while (!stopped_ && taken_ < outcomes_.size() && outcomes_[taken_]) {
      FileOutcome& o = *outcomes_[taken_];
      ++taken_;
      if (!o.counted) continue;
      if (result_.files_scanned == limits_.max_files) {
        ++result_.files_scanned;  // the file that stopped the search counts, unread
        stop();
        return;
      }
      ++result_.files_scanned;
      for (SearchHit& hit : o.hits) {
        result_.hits.push_back(std::move(hit));
        if (result_.hits.size() == limits_.max_hits) {
          stop();
          return;
        }
      }
      o.hits = {};
    }
  }

  void stop() {
    result_.truncated = true;
    stopped_ = true;
    more_.notify_all();
  }

  static constexpr std::size_t kBatch = 16;

  const std::string needle_;
  const bool case_sensitive_;
  const bool md_only_;
  const SearchLimits limits_;

  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<Candidate> files_;
  std::deque<std::optional<FileOutcome>> outcomes_;
  std::size_t next_ = 0;   // the next file a worker takes
  std::size_t taken_ = 0;  // how many outcomes are taken up, in order
  bool walk_done_ = false;
  bool stopped_ = false;
  SearchResult result_;
};

}  // namespace

Result<SearchResult> search_in_files(const std::string& root, const std::string& query, bool case_sensitive,
                                     bool md_only, const SearchLimits& limits) {
  if (is_all_unicode_space(query)) return SearchResult{};
  return ParallelSearch(query, case_sensitive, md_only, limits).run(root);
}

}  // namespace tovra
