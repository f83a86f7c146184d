/*
 * Puts file paths on the clipboard and reads them back, in two text forms: one headed by an action
 * word and a plain URI list. Paths are written as percent-encoded file URIs, and the reverse
 * function refuses whatever does not name a local absolute path. Reading and writing hand the
 * clipboard a callback and wait for a limited time; no answer by then means an empty list or a
 * failure.
 */
#include "commands/clipboard_files.h"

#include <future>
#include <memory>
#include <mutex>

#include "base/utf8.h"

namespace tovra {
namespace {

constexpr const char* kNothingToCopy = "コピーするファイルがありません";
constexpr const char* kCannotOpen = "クリップボードを開けませんでした: ";
constexpr const char* kWriteFailed = "クリップボードへの書き込みに失敗しました: ";
constexpr const char* kNoAnswer = "2秒以内に応答がありませんでした";

// Bytes that a URI may hold unescaped; file_uri lets "/" through as well, to keep the path's
// separators.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The lines of a text, with a CR before each line break dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  // A final line break adds no empty line: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::vector<std::string> paths_of_lines(const std::vector<std::string_view>& lines, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    // In a URI list a line starting with "#" is a comment.
    if (lines[i].empty() || lines[i].front() == '#') continue;
    // A line that is no usable file URI is left out without spoiling the others.
    if (auto path = path_of_file_uri(lines[i])) out.push_back(std::move(*path));
  }
  return out;
}

std::string uri_lines(const std::vector<std::string>& paths, const char* end) {
  std::string out;
  for (const auto& p : paths) out += file_uri(p) + end;
  return out;
}

// Waits for an answer that the shell gives on another thread; a late answer finds nobody waiting
// and is dropped.
template <typename T>
struct Pending {
  std::promise<T> promise;
  std::once_flag once;
  void answer(T value) {
    // Setting a promise twice throws, so an answer after the first is ignored.
    std::call_once(once, [&] { promise.set_value(std::move(value)); });
  }
};

}  // namespace

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> path_of_file_uri(std::string_view uri) {
  if (!starts_with_ignoring_case(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The length check is needed because the prefix test alone would also accept a longer host
    // that begins with "localhost".
    const bool local = host.empty() || (host.size() == 9 && starts_with_ignoring_case(host, "localhost"));
    if (!local) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // A query or fragment would make the rest something other than a path.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      bytes += rest[i];
      continue;
    }
    // Both digits must be present: in "/%4" the "%" is at 1 and 1 + 2 reaches the size 3, so the
    // URI is refused.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex_value(rest[i + 1]);
    const int lo = hex_value(rest[i + 2]);
    // "%00" is refused too, since a zero byte would end the path early in system calls.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    bytes += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Decoded only after all escapes are joined, because one character may be spread over several of
  // them; bytes that are not UTF-8 become U+FFFD.
  return utf8_lossy(bytes);
}

std::string copied_files_text(const std::vector<std::string>& paths) {
  std::string out = "copy";
  for (const auto& p : paths) out += "\n" + file_uri(p);
  return out;
}

std::string uri_list_text(const std::vector<std::string>& paths) { return uri_lines(paths, "\r\n"); }

std::vector<std::string> paths_of_copied_files(std::string_view text) {
  const auto lines = lines_of(text);
  // The first line is skipped only when it is an action word; otherwise it is read as a URI. "cut"
  // and "copy" give the same paths, and the caller is not told which it was.
  const bool has_action = !lines.empty() && (lines[0] == "copy" || lines[0] == "cut");
  return paths_of_lines(lines, has_action ? 1 : 0);
}

std::vector<std::string> paths_of_uri_list(std::string_view text) { return paths_of_lines(lines_of(text), 0); }

std::vector<std::string> clipboard_read_files(platform::ClipboardFiles& clipboard, std::chrono::milliseconds wait) {
  // Shared with the callback, so that an answer arriving after this function has given up still
  // finds the promise alive.
  auto pending = std::make_shared<Pending<platform::ClipboardFileTexts>>();
  auto answer = pending->promise.get_future();
  clipboard.read([pending](platform::ClipboardFileTexts texts) { pending->answer(std::move(texts)); });
  if (answer.wait_for(wait) != std::future_status::ready) return {};
  const auto texts = answer.get();
  if (texts.copied_files) {
    auto paths = paths_of_copied_files(*texts.copied_files);
    // When this form gives no usable path, the plain URI list is tried next.
    if (!paths.empty()) return paths;
  }
  return texts.uri_list ? paths_of_uri_list(*texts.uri_list) : std::vector<std::string>{};
}

Status clipboard_write_files(platform::ClipboardFiles& clipboard, const std::vector<std::string>& paths,
                             std::chrono::milliseconds wait) {
  if (paths.empty()) return fail(kNothingToCopy);
  auto pending = std::make_shared<Pending<Status>>();
  auto answer = pending->promise.get_future();
  // Both forms are offered together, so a program that knows only one of them can still paste the
  // files.
  clipboard.write(platform::ClipboardFileTexts{copied_files_text(paths), uri_list_text(paths)},
                  [pending](Status s) { pending->answer(std::move(s)); });
  // No answer in time is reported as a clipboard that could not be opened, apart from a write that
  // was answered with an error.
  if (answer.wait_for(wait) != std::future_status::ready) return fail(std::string(kCannotOpen) + kNoAnswer);
  auto written = answer.get();
  if (!written) return fail(kWriteFailed + written.error());
  return done();
}

}  // namespace tovra
