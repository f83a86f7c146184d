#include "commands/documents.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "base/text_util.h"
#include "base/utf8.h"
#include "commands/file_meta.h"
#include "commands/path_extension.h"
#include "store/document_save.h"
#include "store/file_read.h"
#include "store/file_write.h"

namespace tovra {
namespace {

// Binary formats that a text save would destroy.
constexpr std::array<std::string_view, 26> kNoTextSaveExtensions = {
    "png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "avif", "jfif", "mp4", "webm", "m4v", "mov",
    "ogv", "mp3", "wav", "ogg", "oga", "m4a", "aac", "flac", "opus", "weba", "pdf", "exe", "dll"};
constexpr std::array<std::string_view, 4> kTaskToggleExtensions = {"md", "markdown", "txt", "text"};

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& ext) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

Result<std::string> read_strict_text(const std::string& path) {
  Result<std::string> bytes = read_whole_file(path);
  if (!bytes) return fail(path + ": " + bytes.error());
  if (!is_valid_utf8(*bytes)) return fail(path + ": " + std::string(kNotUtf8));
  return std::move(*bytes);
}

// The part of a line before a checkbox's "[": byte-order marks, white space, one bullet, and at
// least one white-space character. Numbered items, quoted items and text before the box fail.
bool is_bullet_before_box(std::string_view prefix) {
  while (prefix.starts_with(kByteOrderMark)) prefix.remove_prefix(kByteOrderMark.size());
  prefix = trim_unicode_space_start(prefix);
  if (prefix.empty() || (prefix[0] != '-' && prefix[0] != '*' && prefix[0] != '+')) return false;
  prefix.remove_prefix(1);
  return !prefix.empty() && is_all_unicode_space(prefix);
}

// Exactly one byte differs, and it is the mark inside a task item's "[ ]": ticked with "x", or
// unticked from "x" or "X".
bool is_single_checkbox_toggle(std::string_view base, std::string_view content) {
  if (base.size() != content.size()) return false;
  const auto [at, _] = std::mismatch(base.begin(), base.end(), content.begin());
  if (at == base.end()) return false;
  const std::size_t j = static_cast<std::size_t>(at - base.begin());
  if (base.substr(j + 1) != content.substr(j + 1)) return false;

  const char from = base[j];
  const char to = content[j];
  const bool ticks = from == ' ' && to == 'x';
  const bool unticks = (from == 'x' || from == 'X') && to == ' ';
  if (!ticks && !unticks) return false;
  if (j == 0 || base[j - 1] != '[' || j + 1 >= base.size() || base[j + 1] != ']') return false;

  // A carriage return alone ends a line as a line feed does: the page's parser reads it so.
  const std::size_t bracket = j - 1;
  const auto end = base.find_last_of("\r\n", bracket);
  const std::size_t line_start = end == std::string_view::npos ? 0 : end + 1;
  return is_bullet_before_box(base.substr(line_start, bracket - line_start));
}

}  // namespace

Result<std::string> read_md(const std::string& path) { return read_strict_text(path); }

Result<TextRead> read_text_file(const std::string& path, std::uint64_t max_bytes) {
  Result<FileBytes> read = read_file_prefix(path, max_bytes);
  if (!read) return fail(path + ": " + read.error());
  return TextRead{utf8_lossy(read->bytes), max_bytes < read->size, read->size};
}

PathStat stat_path(const std::string& path) {
  const std::optional<FileMeta> meta = file_size_mtime_ms(path);
  if (!meta) return PathStat{};
  return PathStat{true, meta->is_dir, meta->size, meta->modified};
}

Status save_md(const std::string& path, const std::string& content) {
  if (listed(kNoTextSaveExtensions, lower_extension(path))) {
    return fail("この形式のファイルへのテキスト保存は許可されていません: " + path);
  }
  return save_document_locked(path, content);
}

Status save_task_toggle(const std::string& path, const std::string& base, const std::string& content) {
  if (!listed(kTaskToggleExtensions, lower_extension(path))) {
    return fail("チェックを保存できるのは Markdown とテキストだけです: " + path);
  }
  // The read, the comparison and the write share one hold of the lock: a save that landed between
  // the comparison and the write would otherwise be overwritten unseen.
  std::lock_guard<std::mutex> hold(FILE_WRITE_LOCK);
  Result<std::string> disk = read_strict_text(path);
  if (!disk) return fail(disk.error());
  if (*disk != base) {
    return fail("ファイルがほかで書き換えられています。開き直してから、もう一度チェックしてください");
  }
  if (!is_single_checkbox_toggle(base, content)) {
    return fail("チェックボックスの切り替え以外の変更は、ここでは保存できません");
  }
  return save_document(path, content);
}

}  // namespace tovra
