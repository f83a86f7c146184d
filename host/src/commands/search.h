#pragma once
// Full-text search of the text files under a folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace tovra {

struct SearchHit {
  std::string path;
  std::uint32_t line = 0;  // from 1
  std::string text;        // trimmed, at most max_text_chars characters and "…"
};

struct SearchResult {
  std::vector<SearchHit> hits;
  bool truncated = false;
  std::uint32_t files_scanned = 0;
};

struct SearchLimits {
  std::uint64_t max_file_bytes = 2'097'152;
  std::uint32_t max_files = 20'000;
  std::size_t max_hits = 500;
  std::size_t max_text_chars = 240;
};

// The lines under root that contain query: exactly, or both sides lower-cased by the full Unicode
// mapping. Only regular files with a text extension are read, never more than max_file_bytes of
// one. Never fails for file-system reasons: what cannot be read is passed over.
Result<SearchResult> search_in_files(const std::string& root, const std::string& query, bool case_sensitive,
                                     bool md_only, const SearchLimits& limits = {});

}  // namespace tovra
