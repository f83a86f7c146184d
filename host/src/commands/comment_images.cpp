/*
 * Stores the bytes of an image pasted into a comment as a new file in a folder beside the Markdown
 * document. Two request headers name the document and the image's extension; both are decoded and
 * checked, together with the bytes, before any folder is made. The file name joins a clock reading
 * and random digits, and a name that already exists leads to another try with a new one.
 */
#include "commands/comment_images.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/random_token.h"
#include "base/text_util.h"
#include "base/utf8.h"
#include "commands/image_kind.h"
#include "commands/path_extension.h"
#include "store/os_error.h"
#include "store/own_folder.h"

namespace tovra {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFolderSuffix = "_コメント画像";
// A random name taken in the same instant is astronomically unlikely; a few tries settle it.
constexpr int kNameAttempts = 4;

// A raw UTF-8 byte is above 0x7E and fails here, so a path with such characters has to arrive
// percent-encoded.
bool is_header_text(const std::string& value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// Null stands for a missing header and for one with refused characters alike. Otherwise the
// pointer leads into the body's own map, so it must not outlive the body.
const std::string* header(const RawBody& body, const char* name) {
  auto it = body.headers.find(name);
  if (it == body.headers.end() || !is_header_text(it->second)) return nullptr;
  return &it->second;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hex digits give one byte, every other byte stays; a path cannot hold a NUL byte.
std::optional<std::string> percent_decode_path(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after its "%": in "a%4" the "%" is at 1, and 1 + 2 reaches
    // the size 3, so the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // This has to follow the decoding, because "%FF" or "%00" is plain ASCII until then.
  if (!is_valid_utf8(out) || out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::string normalized_extension(const std::string& raw) {
  std::string_view trimmed = trim_unicode_space(raw);
  // For an empty or all-dots value the search gives npos, and min cuts that to the length, leaving
  // an empty extension. ".PNG" ends as "png".
  trimmed.remove_prefix(std::min(trimmed.size(), trimmed.find_first_not_of('.')));
  std::string ext(trimmed);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::string random_hex8() {
  std::string token = random_token();
  if (token.size() >= 8) return token.substr(0, 8);
  // No system random source: the clock's name alone would still be unique per millisecond.
  std::random_device rd;
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) out += digits[rd() % 16];
  return out;
}

}  // namespace

std::string comment_image_file_name(const std::string& extension, std::uint64_t millis) {
  return "img-" + std::to_string(millis) + "-" + random_hex8() + "." + extension;
}

Result<std::string> save_comment_image(const std::optional<RawBody>& body, const MillisClock& clock) {
  if (!body) return fail("画像の中身を受け取れませんでした");
  const std::string* raw_path = header(*body, "x-md-path");
  if (!raw_path) return fail("x-md-path がありません");
  const auto decoded = percent_decode_path(*raw_path);
  if (!decoded) return fail("パスの書式が不正です");
  const std::string* raw_ext = header(*body, "x-ext");
  if (!raw_ext) return fail("x-ext がありません");
  const std::string ext = normalized_extension(*raw_ext);
  if (body->bytes.empty()) return fail("画像の中身が空です");
  if (body->bytes.size() > kMaxCommentImageBytes) return fail("画像が大きすぎます(20MBまで)");
  // The extension becomes part of the file name below, so it goes no further unless it is accepted
  // along with the bytes.
  if (!check_image_kind(ext, body->bytes)) return fail("この形式の画像は貼り付けられません: " + ext);

  const std::string& path = *decoded;
  const fs::path doc(path);
  std::error_code ec;
  // With the error code passed in, a failed lookup counts as "not a regular file" instead of
  // throwing.
  if (!doc.is_absolute() || !fs::is_regular_file(doc, ec)) return fail("コメントを書く md が見つかりません: " + path);
  if (lower_extension(path) != "md") return fail("画像を貼り付けられるのは Markdown(.md)のコメントだけです");
  if (!doc.has_parent_path() || !doc.has_filename()) return fail("保存先のフォルダを特定できません: " + path);
  const std::string stem = doc.stem().string();
  if (stem.empty()) return fail("ファイル名を読み取れません: " + path);

  // "notes.md" gets the folder "notes_コメント画像", so documents with different stems keep their images
  // apart.
  const std::string folder_name = stem + kFolderSuffix;
  Result<OwnFolder> folder = OwnFolder::make(doc.parent_path(), {folder_name});
  if (!folder) return fail(folder.error());

  for (int attempt = 0;; ++attempt) {
    const std::string name = comment_image_file_name(ext, clock());
    int err = 0;
    const CreateOutcome made = folder->create_file(name, body->bytes, &err);
    if (made == CreateOutcome::Created) return folder_name + "/" + name;
    // Only a taken name is worth another try, with a fresh clock reading and new digits; other
    // failures end the loop at once, as does the fourth taken name. EEXIST fills in when no error
    // number was set.
    if (made != CreateOutcome::Existed || attempt + 1 >= kNameAttempts) {
      return fail(io_error_with_path(folder->path_of(name).string(), err ? err : EEXIST));
    }
  }
}

}  // namespace tovra
