#include "commands/vfolder_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "base/json.h"
#include "store/file_write.h"
#include "store/own_folder.h"

namespace tovra {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Validated without building a value, so no nesting depth costs a stack frame. The page reads the
// store back with its own JSON parser, which refuses a byte-order mark; the parser here would skip
// one, so it is refused first.
bool is_json_object_text(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) return false;
  if (!Json::accept(text)) return false;
  const auto first = std::find_if_not(text.begin(), text.end(), is_json_space);
  return first != text.end() && *first == '{';
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status save_vfolder_store(const std::string& root, const std::string& content) {
  if (content.size() > kVFolderStoreMaxBytes) return fail("仮想フォルダの情報が大きすぎます");
  if (!is_json_object_text(content)) return fail("仮想フォルダの情報の形式が不正です");
  if (!is_folder(root)) return fail("フォルダが見つかりません: " + root);
  // The root is the user's folder, reached as the user's path goes; the store in it is the
  // program's own file, and whatever else holds its name stays as it is.
  Result<std::optional<OwnFolder>> folder = OwnFolder::open(root, {}, OwnFolder::Make::no);
  if (!folder || !*folder) return fail("フォルダが見つかりません: " + root);
  std::lock_guard<std::mutex> hold(FILE_WRITE_LOCK);
  return (*folder)->replace_file(kVFolderStoreName, content);
}

}  // namespace tovra
