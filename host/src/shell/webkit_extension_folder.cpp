/*
 * Takes the folder of the running executable from /proc/self/exe, tries two places relative to it,
 * and gives the first that passes the type, owner and mode checks, or nothing.
 */
#include "shell/webkit_extension_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#ifndef TOVRA2_WEB_EXTENSIONS_FROM_BIN
#define TOVRA2_WEB_EXTENSIONS_FROM_BIN "../lib/tovra2/web-extensions"
#endif

namespace tovra::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBesideProgram = "web-extensions";

bool is_safe_folder(const fs::path& folder) {
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails S_ISDIR.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<std::string> web_extension_folder_of(const fs::path& program_folder) {
  if (!program_folder.is_absolute()) return std::nullopt;
  // For a program in /usr/bin, the default second candidate normalizes to
  // /usr/lib/tovra2/web-extensions.
  for (const fs::path& candidate : {program_folder / kBesideProgram,
                                    (program_folder / TOVRA2_WEB_EXTENSIONS_FROM_BIN).lexically_normal()}) {
    if (is_safe_folder(candidate)) return candidate.string();
  }
  return std::nullopt;
}

std::optional<std::string> web_extension_folder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return web_extension_folder_of(program.parent_path());
}

}  // namespace tovra::gtk
