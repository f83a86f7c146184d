#pragma once
// Choosing the name of a copy: "a.md" pasted beside itself becomes "a - コピー.md", then
// "a - コピー (2).md" and so on. A name is free only when nothing at all is there.
#include <string>

#include "base/result.h"

namespace tovra {

struct NameParts {
  std::string stem;       // the name without "." and extension
  std::string extension;  // after the last ".", unless that dot is the name's first character
};

NameParts split_name(const std::string& name);

// Free when lstat finds nothing (ENOENT): a dangling link or an unreadable entry is taken.
bool name_is_free(const std::string& path);

// dest/name when free, else copy_variant_name of its parts.
Result<std::string> unique_copy_target(const std::string& dest, const std::string& name);
// The first free of "stem - コピー", "stem - コピー (2)" … "(9999)", then "(pid)", each with ".ext"
// when there is one. Fails with "同じ名前が既に存在します: " when even the last is taken.
Result<std::string> copy_variant_name(const std::string& dest, const std::string& stem, const std::string& extension);

}  // namespace tovra
