/*
 * Finds a name for a copy by probing the folder: the plain name first, then suffixed variants,
 * until one is free. Nothing is reserved, so the answer can be out of date when it is used, and
 * the step that creates the item must itself refuse an existing one.
 */
#include "commands/copy_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/listing.h"
#include "commands/file_ops_messages.h"

namespace tovra {
namespace {

constexpr const char* kCopySuffix = " - コピー";
constexpr int kLastNumbered = 9999;

std::string variant(const std::string& dest, const NameParts& parts, const std::string& suffix) {
  std::string name = parts.stem + suffix;
  if (!parts.extension.empty()) name += "." + parts.extension;
  return join_path(dest, name);
}

}  // namespace

NameParts split_name(const std::string& name) {
  const auto dot = name.rfind('.');
  // ".env" has its last dot at 0 and stays whole, while "a.tar.gz" gives "a.tar" and "gz", so a
  // suffix lands before "gz".
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool name_is_free(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Result<std::string> unique_copy_target(const std::string& dest, const std::string& name) {
  const std::string plain = join_path(dest, name);
  if (name_is_free(plain)) return plain;
  const NameParts parts = split_name(name);
  return copy_variant_name(dest, parts.stem, parts.extension);
}

Result<std::string> copy_variant_name(const std::string& dest, const std::string& stem, const std::string& extension) {
  const NameParts parts{stem, extension};
  std::string candidate = variant(dest, parts, kCopySuffix);
  if (name_is_free(candidate)) return candidate;
  // Counting starts at 2 because the variant without a number is the first copy.
  for (int n = 2; n <= kLastNumbered; ++n) {
    candidate = variant(dest, parts, std::string(kCopySuffix) + " (" + std::to_string(n) + ")");
    if (name_is_free(candidate)) return candidate;
  }
  candidate = variant(dest, parts, std::string(kCopySuffix) + " (" + std::to_string(::getpid()) + ")");
  if (name_is_free(candidate)) return candidate;
  return fail(kNameTaken + candidate);
}

}  // namespace tovra
