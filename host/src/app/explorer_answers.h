#pragma once
// The JSON answers of the listing and search commands, members in the order the page reads them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "commands/listing.h"
#include "commands/search.h"

namespace tovra {

OJson to_json(const TreeListing<ListedEntry>& listing);
OJson to_json(const SearchResult& result);
// The scan's answer as JSON text, the same bytes its value's dump() would give: a scan of many
// thousand files answers without a JSON value built for each of them.
std::string scan_answer_text(const TreeListing<ScannedFile>& listing);
// The same scan in columns, when the caller asks for them: "base", the text every path starts
// with, then the lists "rel", "modified" and "size", a file's three at the same index; a file's
// path is base + rel and its name what follows the last "/" of rel. Twenty thousand files answer
// in about a third of the bytes that objects repeating their keys, path and name take, and the
// page parses lists of plain values faster than as many objects. ASCII only, as list_dir's text.
std::string scan_columns_text(const TreeListing<ScannedFile>& listing, std::string_view base);
// A folder's listing as JSON text of ASCII only, parsing to the very value the array of its entries
// would be: a folder of tens of thousands of entries answers without a value built for each.
std::string list_dir_answer_text(const std::vector<DirEntryInfo>& entries);
// A folder's names and kinds in columns, {"names": [...], "dirs": [...]}, an entry's two at the same
// index; ASCII only.
std::string list_dir_names_text(const std::vector<DirName>& entries);

}  // namespace tovra
