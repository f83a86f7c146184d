#include "app/explorer_answers.h"

#include <gtest/gtest.h>

#include <algorithm>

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
      {"list_files_recursive", to_json(listed), R"({"files":[{"path":"/r/a","rel":"a","is_dir":true}],"truncated":true})"},
      {"search_in_files", to_json(found),
       R"({"hits":[{"path":"/r/a.md","line":3,"text":"plan"}],"truncated":false,"files_scanned":1})"},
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
    const std::string text = scan_columns_text(listing, "/r/");
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << text;
    EXPECT_EQ(OJson::parse(text), columns) << listing.files.size();
  }
}

// The listing's text holds only ASCII and parses to the value the page's readers were written
// against, members in that order, for every kind of character a name can hold.
TEST(ExplorerAnswers, ListDirTextIsAsciiForTheValuesOwnStrings) {
  const std::string odd = "q\"b\\c\x01\x1f\x7f\b\f\n\r\t/é 資料 😀.md";
  // Enough entries for the text to be written in several pieces, odd names among them.
  std::vector<DirEntryInfo> many;
  for (std::uint64_t i = 0; i < 10007; ++i) {
    const std::string name = (i % 101 == 0 ? odd : "f") + std::to_string(i);
    many.push_back({name, "/r/" + name, i % 7 == 0, i * 13, 1'700'000'000'000 + i});
  }
  const std::vector<DirEntryInfo> cases[] = {
      {},
      {{"a.md", "/r/a.md", false, 7, 1500}},
      {{"sub", "/r/sub", true, 4096, 0}, {odd, "/r/" + odd, false, 18446744073709551615u, 18446744073709551615u}},
      many,
  };
  for (const auto& entries : cases) {
    OJson value = OJson::array();
    for (const auto& e : entries) {
      value.push_back({{"name", e.name}, {"path", e.path}, {"is_dir", e.is_dir}, {"size", e.size}, {"modified", e.modified}});
    }
    const std::string text = list_dir_answer_text(entries);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << text;
    EXPECT_EQ(OJson::parse(text).dump(), value.dump()) << entries.size();
  }
  const struct {
    std::string name;
    const char* text;
  } exact[] = {
      {"a.md", R"([{"name":"a.md","path":"/r/a.md","is_dir":false,"size":7,"modified":1500}])"},
      {"é資😀\"", R"([{"name":"\u00e9\u8cc7\ud83d\ude00\"","path":"/r/\u00e9\u8cc7\ud83d\ude00\"","is_dir":false,"size":7,"modified":1500}])"},
  };
  for (const auto& c : exact) EXPECT_EQ(list_dir_answer_text({{c.name, "/r/" + c.name, false, 7, 1500}}), c.text);
}

TEST(ListDirNamesText, GivesNamesAndKindsInColumnsAsAscii) {
  EXPECT_EQ(list_dir_names_text({}), R"({"names":[],"dirs":[]})");
  EXPECT_EQ(list_dir_names_text({{"sub", true}, {"é資😀\"", false}}),
            R"({"names":["sub","\u00e9\u8cc7\ud83d\ude00\""],"dirs":[true,false]})");
}

}  // namespace
}  // namespace tovra
