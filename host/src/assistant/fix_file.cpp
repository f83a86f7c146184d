#include "assistant/fix_file.h"

#include <filesystem>
#include <system_error>

#include "base/text_util.h"
#include "assistant/claude_messages.h"
#include "assistant/claude_values.h"
#include "assistant/one_shot_reply.h"
#include "assistant/one_shot_run.h"
#include "store/file_read.h"
#include "store/os_error.h"
#include "store/own_folder.h"

namespace tovra {
namespace fs = std::filesystem;
namespace {

// A path names a folder part only when it has a last component to take away ("/" has none).
std::optional<fs::path> folder_of(const fs::path& doc) {
  if (!doc.has_filename() || !doc.has_parent_path()) return std::nullopt;
  return doc.parent_path();
}

}  // namespace

std::string backup_file_name(const std::string& path, std::uint64_t millis) {
  const fs::path name = fs::path(path).filename();
  std::string stem = name.stem().string();
  std::string ext = name.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (stem.empty()) stem = "file";
  if (ext.empty()) ext = "md";
  return stem + "-" + std::to_string(millis) + "." + ext;
}

std::vector<std::string> fix_file_args(const std::optional<std::string>& effort) {
  return {"-p", kFixInstruction, "--permission-mode", "acceptEdits", "--tools", "Edit,Read,Write",
          "--effort", normalize_effort(effort), "--strict-mcp-config", "--output-format", "json",
          "--no-session-persistence"};
}

Result<FixResult> claude_fix_file(const std::string& path, const std::string& prompt,
                                  const std::optional<std::string>& effort, const MillisClock& clock) {
  const fs::path doc(path);
  std::error_code ec;
  const fs::file_status st = fs::status(doc, ec);
  if (ec || st.type() == fs::file_type::not_found) return fail("ファイルが存在しません: " + path);
  const auto folder = folder_of(doc);
  if (!folder) return fail("親フォルダが取得できません");

  Result<OwnFolder> backups = OwnFolder::make(*folder, {kBackupFolderName});
  if (!backups) return fail("バックアップ用フォルダを作成できません: " + backups.error());
  // The document itself is read as the user's path names it, links and all; its copy is as
  // private as it is.
  Result<std::string> before = read_whole_file(path);
  if (!before) return fail("バックアップに失敗しました: " + path + ": " + before.error());
  const auto mode = static_cast<mode_t>(st.permissions()) & 07777;
  Status copied = backups->replace_file(backup_file_name(path, clock()), *before, mode);
  if (!copied) return fail("バックアップに失敗しました: " + copied.error());

  OneShotRun run{fix_file_args(effort), folder->string(), prompt, kInstructionSendFailedPrefix};
  auto output = run_claude_once_output(run);
  if (!output) return fail(output.error());
  // A run the tool itself reports as failed must not have its error text taken for replies.
  if (auto error = reported_error(output->value)) return fail(*error);
  FixResult result;
  result.text = one_shot_reply(*output);
  result.model = output->value.is_null() ? "" : main_model(output->value);
  return result;
}

}  // namespace tovra
