#include "app/explorer_answers.h"

#include <cmath>
#include <limits>

namespace tovra {
namespace {

template <typename Entry, typename ToJson>
OJson listing_json(const TreeListing<Entry>& listing, ToJson&& entry_json) {
  OJson files = OJson::array();
  for (const auto& e : listing.files) files.push_back(entry_json(e));
  return OJson{{"files", std::move(files)}, {"truncated", listing.truncated}};
}

}  // namespace

OJson to_json(const std::vector<DirEntryInfo>& entries) {
  OJson out = OJson::array();
  for (const auto& e : entries) {
    out.push_back(OJson{{"name", e.name}, {"path", e.path}, {"is_dir", e.is_dir}, {"size", e.size},
                        {"modified", e.modified}});
  }
  return out;
}

OJson to_json(const TreeListing<ListedEntry>& listing) {
  return listing_json(listing, [](const ListedEntry& e) {
    return OJson{{"path", e.path}, {"rel", e.rel}, {"is_dir", e.is_dir}};
  });
}

OJson to_json(const TreeListing<ScannedFile>& listing) {
  return listing_json(listing, [](const ScannedFile& e) {
    return OJson{{"path", e.path}, {"rel", e.rel}, {"name", e.name}, {"modified", e.modified}, {"size", e.size}};
  });
}

OJson to_json(const SearchResult& result) {
  OJson hits = OJson::array();
  for (const auto& h : result.hits) hits.push_back(OJson{{"path", h.path}, {"line", h.line}, {"text", h.text}});
  return OJson{{"hits", std::move(hits)}, {"truncated", result.truncated}, {"files_scanned", result.files_scanned}};
}

std::size_t walk_limit(std::optional<double> max, std::size_t fallback) {
  if (!max) return fallback;
  if (std::isnan(*max) || *max <= 0) return 0;
  if (*max >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(std::floor(*max));
}

}  // namespace tovra
