#pragma once
// index.json of a history folder: the versions in the order they were taken. A missing, damaged or
// out-of-date index is never an error; it is rebuilt from the version files themselves.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/own_folder.h"

namespace tovra {

struct HistEntry {
  std::uint32_t n = 0;
  std::string name;  // the version file in the history folder
  std::uint64_t ts = 0;  // Unix ms
  std::string hash;  // fnv1a_hex of the version's bytes
  std::uint64_t size = 0;
  std::string origin;
};

struct HistIndex {
  std::uint32_t version = 1;
  std::string file;
  std::vector<HistEntry> entries;  // oldest first
};

struct LoadedIndex {
  HistIndex index;
  bool changed = false;  // what is on disk is missing, damaged or lists files that are gone
};

// An index.json's text parsed strictly: the three members (each once; duplicates anywhere count
// as damage), or an array of the three values; nothing but blanks after it; no byte-order mark.
// Nothing when it does not hold.
std::optional<HistIndex> parse_hist_index(const std::string& text);
// Two-blank indent, members in their fixed order, no line end after the closing brace.
std::string hist_index_text(const HistIndex& index);
OJson to_json(const HistEntry& entry);

inline constexpr const char* kIndexName = "index.json";

LoadedIndex load_hist_index(const OwnFolder& folder, const std::string& file);
Status save_hist_index(const OwnFolder& folder, const HistIndex& index);

}  // namespace tovra
