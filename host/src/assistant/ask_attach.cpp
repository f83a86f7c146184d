/*
 * Turns picture bytes that came with a request into a new file in a folder for the current UTC day
 * and answers the file's path. The extension comes from a request header and is judged together
 * with the bytes before the disk is touched. Only then is the day's folder made and a file created
 * under a random name. A name already in use leads to another attempt; other failures end the save
 * with a message.
 */
#include "assistant/ask_attach.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/random_token.h"
#include "commands/image_kind.h"
#include "store/os_error.h"
#include "store/own_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// A random name can collide with an earlier picture of the day; a few fresh names settle it.
constexpr int kNameAttempts = 8;

bool is_header_text(const std::string& value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::string trim_ascii_blanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Blanks go first so that dots behind them count as leading: " ..PNG " becomes "..PNG", then
// "PNG", then "png". A value of dots alone ends up empty.
std::string attach_extension(const RawBody& body) {
  auto it = body.headers.find("x-ext");
  if (it == body.headers.end() || !is_header_text(it->second)) return "";
  std::string ext = trim_ascii_blanks(it->second);
  const auto name_start = ext.find_first_not_of('.');
  ext = name_start == std::string::npos ? "" : ext.substr(name_start);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::string utc_day_folder_name(std::uint64_t unix_millis) {
  using namespace std::chrono;
  // Rounds down to the whole day: 86399999 ms still gives 19700101, 86400000 gives 19700102.
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(unix_millis)));
  const year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

Result<std::string> ask_attach_save(const std::optional<RawBody>& body, const Result<fs::path>& data_root,
                                    std::uint64_t now_unix_millis) {
  if (!body) return fail("画像の中身を受け取れませんでした");
  const std::string ext = attach_extension(*body);
  if (body->bytes.empty()) return fail("画像の中身が空です");
  // Exactly 20971520 bytes still pass.
  if (body->bytes.size() > kAskAttachMaxBytes) return fail("画像が大きすぎます(20MBまで)");
  if (!check_image_kind(ext, body->bytes)) return fail("この形式の画像は添付できません: " + ext);
  if (!data_root) return fail("画像の保存先を確認できません");

  Result<OwnFolder> folder = OwnFolder::make(data_root.value(), {"ask-attach", utc_day_folder_name(now_unix_millis)});
  if (!folder) return fail(folder.error());

  fs::path path;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string token = random_token();
    // A shorter token would give a name with fewer than twelve random characters.
    if (token.size() < 12) return fail(folder->path().string() + ": 乱数を取得できません");
    const std::string name = "img-" + token.substr(0, 12) + "." + ext;
    path = folder->path_of(name);
    int err = 0;
    const CreateOutcome made = folder->create_file(name, body->bytes, &err);
    if (made == CreateOutcome::Created) return path.string();
    if (made != CreateOutcome::Existed) return fail(io_error_with_path(path.string(), err));
  }
  // Reached only when all eight names were taken; path holds the last one tried.
  return fail(io_error_with_path(path.string(), EEXIST));
}

}  // namespace tovra
