#include "app/explorer_answers.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovra {
namespace {

// The page reads these members by name, but the answers keep the order the page's code was
// written against; a dump shows both the names and the order.
TEST(ExplorerAnswers, KeepTheirMemberOrder) {
  struct Case {
    const char* name;
    OJson json;
    const char* dump;
  };
  TreeListing<ListedEntry> listed{{{"/r/a", "a", true}}, true};
  SearchResult found{{{"/r/a.md", 3, "plan"}}, false, 1};
  const Case cases[] = {
      {"list_dir", to_json(std::vector<DirEntryInfo>{{"a.md", "/r/a.md", false, 7, 1500}}),
       R"([{"name":"a.md","path":"/r/a.md","is_dir":false,"size":7,"modified":1500}])"},
      {"list_files_recursive", to_json(listed), R"({"files":[{"path":"/r/a","rel":"a","is_dir":true}],"truncated":true})"},
      {"search_in_files", to_json(found),
       R"({"hits":[{"path":"/r/a.md","line":3,"text":"plan"}],"truncated":false,"files_scanned":1})"},
      {"empty_list_dir", to_json(std::vector<DirEntryInfo>{}), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json.dump(), c.dump) << c.name;
}

// The scan's answers, whole or in columns, are written as text without a JSON value; they must be
// the very bytes the value would give, whatever the names hold.
TEST(ExplorerAnswers, ScanTextIsTheValuesOwnDump) {
  const std::string odd = "q\"b\\c\x01\x1f\x7f\b\f\n\r\t/é 😀.md";
  const TreeListing<ScannedFile> cases[] = {
      {{}, false},
      {{{"/r/a.md", "a.md", "a.md", 1500, 7}, {"/r/sub/" + odd, "sub/" + odd, odd, 0, 18446744073709551615u}}, true},
  };
  for (const auto& listing : cases) {
    OJson files = OJson::array();
    for (const auto& e : listing.files) {
      files.push_back({{"path", e.path}, {"rel", e.rel}, {"name", e.name}, {"modified", e.modified}, {"size", e.size}});
    }
    const OJson value{{"files", files}, {"truncated", listing.truncated}};
    EXPECT_EQ(scan_answer_text(listing), value.dump()) << listing.files.size();

    OJson rels = OJson::array();
    OJson modified = OJson::array();
    OJson sizes = OJson::array();
    for (const auto& e : listing.files) {
      rels.push_back(e.rel);
      modified.push_back(e.modified);
      sizes.push_back(e.size);
    }
    const OJson columns{{"base", "/r/"}, {"rel", rels}, {"modified", modified}, {"size", sizes},
                      {"truncated", listing.truncated}};
    EXPECT_EQ(scan_columns_text(listing, "/r/"), columns.dump()) << listing.files.size();
  }
}

TEST(WalkLimit, TurnsThePagesNumberIntoACount) {
  constexpr auto kMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::optional<double> max;
    std::size_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 30000}, {20000.0, 20000}, {0.0, 0}, {2.9, 2}, {-5.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0}, {1e300, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walk_limit(c.max, 30000), c.expected) << (c.max ? std::to_string(*c.max) : "absent");
  }
}

}  // namespace
}  // namespace tovra
