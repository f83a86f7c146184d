#include "commands/opening.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "base/text_util.h"
#include "base/utf8.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotFound = "対象のファイルまたはフォルダが見つかりません。";
constexpr const char* kBadPath = "ファイルのパスを確認できません。";
constexpr const char* kBadName = "ファイル名を確認できません。";
constexpr const char* kLaunchFailed = "既定のアプリを開けませんでした。";
constexpr const char* kRefusedProgram =
    "プログラム・スクリプト・デスクトップエントリは安全のため開けません。保存場所を表示して確認してください。";
constexpr const char* kFolderType = "inode/directory";

// Types whose default handler may run the file rather than show it. Each entry also covers the
// types derived from it (python3 from python, csh from shellscript, themes from desktop entries).
// application/x-executable itself is matched exactly: the type database derives JavaScript, and
// through it JSON, from it.
constexpr std::array<const char*, 16> kProgramTypes{
    "application/x-desktop",         "application/x-shellscript",   "application/x-sharedlib",
    "application/x-pie-executable",  "application/x-ms-dos-executable", "application/x-msdownload",
    "application/x-msi",             "application/vnd.appimage",    "application/x-iso9660-appimage",
    "application/x-java-archive",    "application/x-java-jnlp-file", "text/x-python",
    "application/x-perl",            "application/x-ruby",          "text/x-lua",
    "application/x-awk"};

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The characters a domain may not hold once its escapes are decoded.
bool is_forbidden_domain_char(char c) {
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F || kForbidden.find(c) != std::string_view::npos;
}

Status check_web_host(std::string_view url) {
  const auto host = platform::parse_url_host(url);
  if (!host) return fail(url_format_error());
  if (host->host.empty()) return fail("URLにホスト名がありません");
  if (host->ip_literal) return done();
  for (char c : host->host) {
    if (is_forbidden_domain_char(c)) return fail(url_format_error());
  }
  return done();
}

bool runs_as_program(platform::Opening& os, const platform::FileFacts& facts) {
  if (facts.is_dir) return false;
  // An execute bit alone is not enough: whole drives of office files and pictures carry it, and
  // their handlers only show them.
  if (facts.executable && facts.type_can_be_executable) return true;
  if (facts.content_type == "application/x-executable") return true;
  for (const char* type : kProgramTypes) {
    if (os.type_is_a(facts.content_type, type)) return true;
  }
  return false;
}

// GFile and the file manager see "a/../b" as "b"; the checks below must look at that same path.
std::string normal_form(const fs::path& absolute) {
  std::string out = absolute.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

Status reveal_file(platform::Opening& os, const std::string& path) {
  if (os.show_item(path)) return done();
  // Without a file manager that takes the call, its folder is the next best view of it.
  if (os.open_with_default(fs::path(path).parent_path().string(), kFolderType)) return done();
  return fail(kLaunchFailed);
}

Status open_file(platform::Opening& os, const std::string& path) {
  const auto facts = os.inspect(path);
  if (!facts) return fail(kLaunchFailed);
  if (runs_as_program(os, *facts)) return fail(kRefusedProgram);
  if (!os.open_with_default(path, facts->content_type)) return fail(kLaunchFailed);
  return done();
}

}  // namespace

bool has_control_chars(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char ch = next_utf8_char(text, i);
    i += ch.length;
    if (!ch.valid) continue;
    if (ch.code_point <= 0x1F || (ch.code_point >= 0x7F && ch.code_point <= 0x9F)) return true;
  }
  return false;
}

std::string url_format_error() { return "URLの形式が不正です"; }

Status open_url_in_shell(platform::Opening& os, std::string_view url) {
  if (has_control_chars(url) || trim_unicode_space(url).size() != url.size()) {
    return fail("URLに制御文字または前後の空白が含まれています");
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return fail(url_format_error());
  const std::string_view scheme = url.substr(0, colon);
  const std::string_view rest = url.substr(colon + 1);
  const bool web = ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https");
  if (web) {
    if (!rest.starts_with("//")) return fail(url_format_error());
    if (auto host = check_web_host(url); !host) return host;
  } else if (ascii_iequals(scheme, "mailto")) {
    if (rest.empty()) return fail(url_format_error());
  } else {
    return fail("許可されていないURL形式です（http／https／mailtoのみ）");
  }
  if (auto launched = os.open_uri(std::string(url)); !launched) {
    return fail("既定のアプリでリンクを開けませんでした（" + launched.error() + "）");
  }
  return done();
}

Status launch_explorer(platform::Opening& os, const std::string& path, bool reveal) {
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return fail(kNotFound);
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(kBadPath);
  const std::string target = normal_form(absolute);
  if (has_control_chars(target)) return fail(kBadPath);
  if (!is_valid_utf8(target)) return fail(kBadName);
  const fs::file_status status = fs::status(target, ec);
  if (ec || !fs::exists(status)) return fail(kNotFound);

  if (fs::is_directory(status)) {
    if (!os.open_with_default(target, kFolderType)) return fail(kLaunchFailed);
    return done();
  }
  return reveal ? reveal_file(os, target) : open_file(os, target);
}

}  // namespace tovra
