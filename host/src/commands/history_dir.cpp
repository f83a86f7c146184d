/*
 * Computes where a document's history belongs from its path. The path is made absolute and its
 * folder components are compared with the agent names; a match puts the place under the local data
 * root, keyed by a hash of the folder, and otherwise it sits beside the document. Callers open
 * base plus the leading names of own, so the order of own matters.
 */
#include "commands/history_dir.h"

#include <array>
#include <string_view>
#include <system_error>

#include "base/utf8.h"
#include "commands/history_names.h"
#include "store/os_error.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kAgentFolders = {".claude", ".agents", ".codex"};

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_agent_folder(std::string_view name) {
  for (const auto agent : kAgentFolders) {
    if (equals_ascii_ignoring_case(name, agent)) return true;
  }
  return false;
}

// Absolute, without "." components and repeated separators; ".." stays (it may cross a link).
Result<fs::path> absolute_path(const fs::path& path) {
  if (path.empty()) return fail("cannot make an empty path absolute");
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(os_error_text(ec.value()));
  // Taken apart and rebuilt: "/a//./b/../c" becomes "/a/b/../c", where lexically_normal would also
  // fold the "..".
  fs::path clean = absolute.root_path();
  for (const auto& part : absolute.relative_path()) {
    if (!part.empty() && part != ".") clean /= part;
  }
  return clean;
}

}  // namespace

Result<std::optional<fs::path>> find_agent_dir_ancestor(const fs::path& path) {
  Result<fs::path> absolute = absolute_path(path);
  if (!absolute) return fail(absolute.error());
  if (!absolute->has_relative_path()) return fail("親フォルダが取得できません");
  // The file's own name is left out, so a document merely called ".claude" does not count as
  // inside one.
  const fs::path folder = absolute->parent_path();
  for (const auto& part : folder.relative_path()) {
    if (is_agent_folder(part.native())) return std::optional<fs::path>(folder);
  }
  return std::optional<fs::path>();
}

Result<HistoryPlace> history_dir_for(const fs::path& path, const LocalDataRoot& local_data) {
  if (path.empty() || !path.has_relative_path()) return fail("親フォルダが取得できません");
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return fail("ファイル名が取得できません");
  const std::string file = utf8_lossy(name.native());

  Result<std::optional<fs::path>> agent = find_agent_dir_ancestor(path);
  if (!agent) return fail(agent.error());
  if (!*agent) {
    const fs::path parent = path.parent_path();
    // history_clear removes the last name in own and then tries the one before it, so own needs at
    // least two.
    return HistoryPlace{parent / kHistoryDirName / name, file, std::nullopt, parent.empty() ? fs::path(".") : parent,
                        {kHistoryDirName, name.native()}};
  }

  // Asked for only here, so other documents do not depend on the data root.
  Result<fs::path> root = local_data();
  if (!root || root->empty()) return fail("履歴の保存先（LOCALAPPDATA）が見つかりません");
  // The folder's own bytes: on a case-sensitive system two folders differing in case are two
  // folders, and must not share one history.
  const std::string key = fnv1a_hex((*agent)->native());
  // The key stays second to last, where write_source_note puts "source.txt".
  return HistoryPlace{*root / "history" / key / name, file, *agent, *root, {"history", key, name.native()}};
}

}  // namespace tovra
