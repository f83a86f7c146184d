/*
 * Turns listings and search results into the page's answers, either as JSON values or as text
 * appended straight to a string. The larger text writers add up a rough size and reserve it before
 * appending, and they place each comma and bracket themselves. A folder's listing is written in
 * ranges on several threads and joined in order, while the column forms walk the same entries once
 * per column.
 */
#include "app/explorer_answers.h"

#include "base/json_text.h"
#include "base/utf8.h"
#include "commands/parallel_ranges.h"
#include "commands/unicode_case.h"

namespace tovra {

namespace {

template <typename Entry, typename ToJson>
OJson listing_json(const TreeListing<Entry>& listing, ToJson&& entry_json) {
  // Starts as an array so that an empty listing gives [] and not null.
  OJson files = OJson::array();
  for (const auto& e : listing.files) files.push_back(entry_json(e));
  return OJson{{"files", std::move(files)}, {"truncated", listing.truncated}};
}

// As append_json_string, with every character beyond ASCII written as its \u escape (two for one
// beyond U+FFFF). The page parses the same strings out of it, and a message of ASCII only reaches
// the page's script far sooner: a 3.9 MB listing with a tenth of its names in Japanese took
// 370-900 ms through the web view as UTF-8 and 80-330 ms as ASCII.
void append_ascii_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  append_json_string(out, text);
  // The ordinary writer has already escaped quotes and control characters, so pure ASCII output is
  // final. Only the part from start on is tested, since out may hold earlier text.
  if (is_ascii(std::string_view(out).substr(start))) return;
  // A copy is needed because the rewritten text is longer than its source and goes into the same
  // place in out.
  const std::string written = out.substr(start);
  out.resize(start);
  const auto append_unit = [&](char32_t unit) {
    out.append("\\u");
    // Four hex digits, highest first: 0xE9 gives 00e9.
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
  };
  for (std::size_t i = 0; i < written.size();) {
    if (static_cast<unsigned char>(written[i]) < 0x80) {
      out.push_back(written[i++]);
      continue;
    }
    const Utf8Char c = next_utf8_char(written, i);
    i += c.length;
    if (c.code_point < 0x10000) {
      append_unit(c.code_point);
    } else {
      // Beyond U+FFFF a character takes a surrogate pair: for U+1F600 the rest is 0xF600, whose
      // upper bits 0x3D give d83d and whose lower ten bits 0x200 give de00.
      append_unit(0xD800 + ((c.code_point - 0x10000) >> 10));
      append_unit(0xDC00 + ((c.code_point - 0x10000) & 0x3FF));
    }
  }
}

// Writes one member without a comma before or after it; callers put those between columns. The key
// is copied unescaped, so it must need no escaping, and field must append exactly one JSON value
// per item, or the columns' indexes no longer match.
template <typename Item, typename Field>
void append_column(std::string& out, const char* key, const std::vector<Item>& files, Field&& field) {
  out.push_back('"');
  out.append(key);
  out.append(R"(":[)");
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out.push_back(',');
    field(out, files[i]);
  }
  out.push_back(']');
}

// The entries [begin, end) as JSON objects separated by commas, ASCII only.
std::string dir_entries_text(const std::vector<DirEntryInfo>& entries, std::size_t begin, std::size_t end) {
  std::string out;
  std::size_t guess = 0;
  // Keys, quotes and punctuation take at most 57 of the 90 bytes, the rest is for the two numbers.
  // Escapes can exceed the guess, as a two-byte character becomes six bytes; the string then
  // simply grows.
  for (std::size_t i = begin; i < end; ++i) guess += entries[i].name.size() + entries[i].path.size() + 90;
  out.reserve(guess);
  for (std::size_t i = begin; i < end; ++i) {
    const DirEntryInfo& e = entries[i];
    // Compared with begin, not 0, so that no piece starts with a comma; the joining code adds the
    // one between pieces.
    if (i > begin) out.push_back(',');
    out.append(R"({"name":)");
    append_ascii_json_string(out, e.name);
    out.append(R"(,"path":)");
    append_ascii_json_string(out, e.path);
    out.append(e.is_dir ? R"(,"is_dir":true,"size":)" : R"(,"is_dir":false,"size":)");
    append_json_number(out, e.size);
    out.append(R"(,"modified":)");
    append_json_number(out, e.modified);
    out.push_back('}');
  }
  return out;
}

// A thread's start costs about what writing some tens of entries costs.
constexpr std::size_t kEntriesPerTextThread = 2000;

}  // namespace

OJson to_json(const TreeListing<ListedEntry>& listing) {
  return listing_json(listing, [](const ListedEntry& e) {
    return OJson{{"path", e.path}, {"rel", e.rel}, {"is_dir", e.is_dir}};
  });
}

// Uses the plain string writer, not the ASCII one. Key order and spacing must stay in step with
// the value form for the bytes to match.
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

// The base is written as given and not checked against the entries: the caller must pass one for
// which base + rel is each file's path.
std::string scan_columns_text(const TreeListing<ScannedFile>& listing, std::string_view base) {
  std::string out;
  std::size_t guess = 64 + base.size();
  for (const auto& e : listing.files) guess += e.rel.size() + 32;
  out.reserve(guess);
  out.append(R"({"base":)");
  append_ascii_json_string(out, base);
  out.push_back(',');
  append_column(out, "rel", listing.files,
                [](std::string& o, const ScannedFile& e) { append_ascii_json_string(o, e.rel); });
  out.push_back(',');
  append_column(out, "modified", listing.files,
                [](std::string& o, const ScannedFile& e) { append_json_number(o, e.modified); });
  out.push_back(',');
  append_column(out, "size", listing.files, [](std::string& o, const ScannedFile& e) { append_json_number(o, e.size); });
  out.append(listing.truncated ? R"(,"truncated":true})" : R"(,"truncated":false})");
  return out;
}

std::string list_dir_answer_text(const std::vector<DirEntryInfo>& entries) {
  // Writing tens of thousands of entries one after another keeps the tree waiting for a while:
  // ranges of them are written on several threads and the pieces joined in order.
  std::vector<std::string> pieces(ranges_here(entries.size(), kEntriesPerTextThread));
  // Each range writes only its own slot, and the vector keeps its length meanwhile, so the threads
  // need no lock.
  ParallelRanges writing(entries.size(), pieces.size(), [&](std::size_t range, std::size_t begin, std::size_t end) {
    pieces[range] = dir_entries_text(entries, begin, end);
  });
  // The pieces may be read only after this.
  writing.join();
  // Two brackets and at most one comma per piece: pieces of 100, 80 and 50 bytes reserve 235 and
  // fill 234.
  std::size_t size = 2 + pieces.size();
  for (const auto& piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  out.push_back('[');
  for (const auto& piece : pieces) {
    // An empty piece must not bring a comma with it. A size above 1 means something already
    // follows the opening bracket; an empty folder gives [].
    if (piece.empty()) continue;
    if (out.size() > 1) out.push_back(',');
    out.append(piece);
  }
  out.push_back(']');
  return out;
}

// A folder "src" and a file "a.txt" give {"names":["src","a.txt"],"dirs":[true,false]}.
std::string list_dir_names_text(const std::vector<DirName>& entries) {
  std::string out = "{";
  append_column(out, "names", entries, [](std::string& o, const DirName& e) { append_ascii_json_string(o, e.name); });
  out.push_back(',');
  append_column(out, "dirs", entries, [](std::string& o, const DirName& e) { o.append(e.is_dir ? "true" : "false"); });
  out.push_back('}');
  return out;
}

OJson to_json(const SearchResult& result) {
  OJson hits = OJson::array();
  for (const auto& h : result.hits) hits.push_back(OJson{{"path", h.path}, {"line", h.line}, {"text", h.text}});
  return OJson{{"hits", std::move(hits)}, {"truncated", result.truncated}, {"files_scanned", result.files_scanned}};
}

}  // namespace tovra
