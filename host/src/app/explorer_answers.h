#pragma once
// The JSON answers of the listing and search commands, members in the order the page reads them.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "commands/listing.h"
#include "commands/search.h"

namespace tovra {

OJson to_json(const TreeListing<ListedEntry>& listing);
OJson to_json(const SearchResult& result);
// The scan's answer as JSON text, the same bytes its value's dump() would give: a scan of many
// thousand files answers without a JSON value built for each of them.
std::string scan_answer_text(const TreeListing<ScannedFile>& listing);
// A folder's listing as JSON text of ASCII only, parsing to the very value the array of its entries
// would be: a folder of tens of thousands of entries answers without a value built for each.
std::string list_dir_answer_text(const std::vector<DirEntryInfo>& entries);

// A walk's limit from the page's optional number: absent gives the default, a fraction is cut to
// a whole count, and a negative number allows nothing.
std::size_t walk_limit(std::optional<double> max, std::size_t fallback);

}  // namespace tovra
