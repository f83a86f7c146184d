#pragma once
// The date view's store: the virtual folders and assignments of one root, kept in one JSON file
// at that root. The page owns the format; this side only checks that it is a JSON object and
// writes it whole.
#include <cstddef>
#include <string>

#include "base/result.h"

namespace tovra {

inline constexpr const char* kVFolderStoreName = ".tovra-vfolders.json";
inline constexpr std::size_t kVFolderStoreMaxBytes = 4'194'304;

// Writes content unchanged to root/.tovra-vfolders.json. Refused: content over the size limit, not
// a JSON object, a root that is not a folder, and a store name taken by anything but a regular
// file (a link there would make the write land in another file).
Status save_vfolder_store(const std::string& root, const std::string& content);

}  // namespace tovra
