#include "app/explorer_answers.h"

#include <cmath>
#include <limits>

#include "app/json_text.h"

namespace tovra {
std::string scan_answer_text(const TreeListing<ScannedFile>& listing) {
  std::string out;
  std::size_t guess = 32;
  for (const auto& e : listing.files) guess += e.path.size() + e.rel.size() + e.name.size() + 80;
  out.reserve(guess);
  out.append(R"({"files":[)");
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    const ScannedFile& e = listing.files[i];
    if (i > 0) out.push_back(',');
    out.append(R"({"path":)");
    append_json_string(out, e.path);
    out.append(R"(,"rel":)");
    append_json_string(out, e.rel);
    out.append(R"(,"name":)");
    append_json_string(out, e.name);
    out.append(R"(,"modified":)");
    append_json_number(out, e.modified);
    out.append(R"(,"size":)");
    append_json_number(out, e.size);
    out.push_back('}');
  }
  out.append(listing.truncated ? R"(],"truncated":true})" : R"(],"truncated":false})");
  return out;
}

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

namespace {

template <typename Field>
void append_column(std::string& out, const char* key, const std::vector<ScannedFile>& files, Field&& field) {
  out.push_back('"');
  out.append(key);
  out.append(R"(":[)");
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out.push_back(',');
    field(out, files[i]);
  }
  out.push_back(']');
}

}  // namespace

std::string scan_columns_text(const TreeListing<ScannedFile>& listing, std::string_view base) {
  std::string out;
  std::size_t guess = 64 + base.size();
  for (const auto& e : listing.files) guess += e.rel.size() + 32;
  out.reserve(guess);
  out.append(R"({"base":)");
  append_json_string(out, base);
  out.push_back(',');
  append_column(out, "rel", listing.files, [](std::string& o, const ScannedFile& e) { append_json_string(o, e.rel); });
  out.push_back(',');
  append_column(out, "modified", listing.files,
                [](std::string& o, const ScannedFile& e) { append_json_number(o, e.modified); });
  out.push_back(',');
  append_column(out, "size", listing.files, [](std::string& o, const ScannedFile& e) { append_json_number(o, e.size); });
  out.append(listing.truncated ? R"(,"truncated":true})" : R"(,"truncated":false})");
  return out;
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
