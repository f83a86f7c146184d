/*
 * Searches small temporary trees and compares the hits with what each tree should give: matching
 * and trimming of lines, choice of files, limits, and order. Most tests go through the search
 * helper, which turns a failed search into a test failure and an empty result. files_scanned
 * counts the files taken up, including ones then found binary or unreadable, so it is checked
 * apart from the hits. The last test takes its expected order from walk_tree itself and holds the
 * threaded search to it.
 */
#include "commands/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/tree_walk.h"
#include "fifo_guard.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using tovra::testing::TempFolder;

using LineHits = std::vector<std::pair<std::uint32_t, std::string>>;

// Leaves out the path, so a table row can state just line numbers and texts.
LineHits line_hits(const SearchResult& r) {
  LineHits out;
  for (const auto& h : r.hits) out.emplace_back(h.line, h.text);
  return out;
}

SearchResult search(const TempFolder& t, const std::string& query, bool case_sensitive,
                    const SearchLimits& limits = {}) {
  auto r = search_in_files(t.path().string(), query, case_sensitive, false, limits);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a result. A failed search then yields an empty result instead of being
  // dereferenced.
  EXPECT_TRUE(r) << r.error();
  return r ? *r : SearchResult{};
}

// One file, one query: which lines match and how they are reported.
struct LineCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores, and each
  // name must be unique in the table.
  const char* name;
  std::string content;
  std::string query;
  bool case_sensitive;
  LineHits expected;
};

class MatchingLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(MatchingLines, AreReportedWithNumberAndShapedText) {
  const LineCase& c = GetParam();
  TempFolder t;
  const std::string path = t.write("doc.md", c.content);
  const SearchResult r = search(t, c.query, c.case_sensitive);
  EXPECT_EQ(line_hits(r), c.expected);
  for (const auto& h : r.hits) EXPECT_EQ(h.path, path);
  // Holds for the rows without hits as well: even the empty file counts as scanned.
  EXPECT_EQ(r.files_scanned, 1u);
  EXPECT_FALSE(r.truncated);
}

const std::string k300(300, 'x');
// 240 characters of three bytes each, 720 bytes in all. It shows that the length limit counts
// characters and that a cut never splits one; substr on it must use multiples of 3.
const std::string kJa240 = [] {
  std::string s;
  for (int i = 0; i < 240; ++i) s += "あ";
  return s;
}();

// "plan" and 300 x make 304 characters: the first 240, "plan" and 236 x, stay and an ellipsis
// follows. The CR of a CRLF belongs to the line break, so "plan\r" matches only where the CR
// stands inside a line. Lowering "ΟΔΟΣ" ends it in the final form ς, which the σ of "οδοσ" does
// not equal. "İ" becomes longer when lowered, so positions in the lowered text differ from those
// in the original, yet line numbers must come out right.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchingLines,
    ::testing::Values(
        LineCase{"ignoring_case_finds_every_form", "Plan A\nplan b\nPLAN c\nplanet\nno\n", "Plan", false,
                 {{1, "Plan A"}, {2, "plan b"}, {3, "PLAN c"}, {4, "planet"}}},
        LineCase{"case_sensitive_finds_only_the_form", "Plan A\nplan b\nPLAN c\n", "Plan", true, {{1, "Plan A"}}},
        LineCase{"one_hit_per_line", "plan plan plan\n", "plan", true, {{1, "plan plan plan"}}},
        LineCase{"blanks_trimmed", "  \t plan \u3000\r\n", "plan", true, {{1, "plan"}}},
        LineCase{"long_line_cut_to_240", "plan" + k300 + "\n", "plan", true,
                 {{1, "plan" + std::string(236, 'x') + "\u2026"}}},
        LineCase{"exactly_240_characters_not_cut", "plan" + kJa240.substr(0, 236 * 3), "plan", true,
                 {{1, "plan" + kJa240.substr(0, 236 * 3)}}},
        LineCase{"longer_than_240_characters_cut", kJa240 + "plan", "あ", true, {{1, kJa240 + "\u2026"}}},
        LineCase{"crlf_numbering_and_last_line_without_break", "a\r\nb\r\nplan\r\n\r\nend plan", "plan", true,
                 {{3, "plan"}, {5, "end plan"}}},
        LineCase{"needle_never_takes_the_cr_of_a_crlf", "plan\r\nplan\rx\n", "plan\r", true, {{2, "plan\rx"}}},
        LineCase{"needle_never_spans_lines", "pl\nan\n", "pl\nan", true, {}},
        LineCase{"query_used_untrimmed", "a plan\nplan\n", " plan", true, {{1, "a plan"}}},
        LineCase{"empty_file", "", "plan", true, {}},
        LineCase{"invalid_utf8_replaced", "\xff plan\n", "plan", true, {{1, "\xEF\xBF\xBD plan"}}},
        // Both sides are lowered by the full Unicode mapping.
        LineCase{"accented_capitals", "ÉCOLE\nécole\n", "École", false, {{1, "ÉCOLE"}, {2, "école"}}},
        LineCase{"kelvin_sign_lowers_to_ascii", "5 \u212A\n5 k\n", "5 K", false, {{1, "5 \u212A"}, {2, "5 k"}}},
        LineCase{"final_sigma_by_context", "ΟΔΟΣ\nοδοσ\n", "ΟΔΟΣ", false, {{1, "ΟΔΟΣ"}}},
        LineCase{"lowering_that_lengthens_keeps_line_numbers", "İİİİ plan\nx\nİ PLAN here\n", "plan", false,
                 {{1, "İİİİ plan"}, {3, "İ PLAN here"}}},
        LineCase{"non_ascii_needle_in_ascii_file", "plain ascii\n", "é", false, {}},
        LineCase{"japanese", "一行目\n二行目に計画\n", "計画", false, {{2, "二行目に計画"}}},
        LineCase{"ascii_needle_among_japanese", "計画 PLAN\nÉcole plan\n計画\nPla\nn\n", "plan", false,
                 {{1, "計画 PLAN"}, {2, "École plan"}}},
        LineCase{"kelvin_sign_in_a_longer_text", "計画 \u212Aey\nkey\n", "KEY", false, {{1, "計画 \u212Aey"}, {2, "key"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchInFiles, BlankQueryAnswersNothing) {
  TempFolder t;
  // Holds the very blanks of the second query, so a search that did not treat it as blank would
  // find a hit.
  t.write("a.md", "   \n");
  for (const char* q : {"", "   ", "\t\u3000"}) {
    auto r = search_in_files(t.path().string(), q, false, false);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->hits.empty());
    EXPECT_EQ(r->files_scanned, 0u);
    EXPECT_FALSE(r->truncated);
  }
}

TEST(SearchInFiles, ReadsOnlyListedExtensionsOutsideSkippedFolders) {
  TempFolder t;
  const std::string hit = "plan\n";
  // Extensions are compared without regard to case, by the Unicode mapping: the Kelvin sign in the
  // last name lowers to k and gives "markdown".
  for (const char* f : {"a.md", "b.MarkDown", "c.TXT", "d.json", "e.ps1", "f.\u212Aey.md", "g.mar\u212Adown"}) {
    t.write(f, hit);
  }
  // Each name fails for its own reason: an extension that is not listed, none at all, a leading
  // dot, a last extension of bak, or a folder that is skipped, also when it lies deeper, as in
  // sub/target.
  for (const char* f : {"h.bin", "noext", ".plan.md", "i.md.bak", "node_modules/j.md", "build/k.md", ".hidden/l.md",
                        "sub/target/m.md"}) {
    t.write(f, hit);
  }
  t.write("sub/n.rs", hit);

  struct Case {
    bool md_only;
    std::set<std::string> files;
  };
  const Case cases[] = {
      {false, {"a.md", "b.MarkDown", "c.TXT", "d.json", "e.ps1", "f.\u212Aey.md", "g.mar\u212Adown", "sub/n.rs"}},
      {true, {"a.md", "b.MarkDown", "c.TXT", "f.\u212Aey.md", "g.mar\u212Adown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.md_only ? "md only" : "all text");
    auto r = search_in_files(t.path().string(), "plan", true, c.md_only);
    ASSERT_TRUE(r);
    std::set<std::string> found;
    for (const auto& h : r->hits) found.insert(fs::relative(h.path, t.path()).string());
    EXPECT_EQ(found, c.files);
    // Files ruled out by name or folder are not counted at all.
    EXPECT_EQ(r->files_scanned, c.files.size());
  }
}

TEST(SearchInFiles, SizeLimitAndBinaryTest) {
  constexpr std::uint64_t kLimit = 2'097'152;
  TempFolder t;
  const std::string line = "plan\n";
  // Leaves room for the 5 bytes of the line, so the file ends exactly at the limit. The match
  // stands at the very end and is found only if the whole file is read.
  std::string at_limit(kLimit - line.size(), 'x');
  t.write("at_limit.md", at_limit + line);
  // One byte over the limit, 2,097,153 in all.
  t.write("over_limit.md", at_limit + line + "x");
  // 5 + 1018 = 1023 bytes, so the zero that follows is the last of the 1,024 bytes tested for
  // binary content. In zero_late it is the first one after them, and the file counts as text.
  std::string zero_early = "plan\n" + std::string(1018, 'x');
  zero_early += '\0';  // byte 1,024
  t.write("zero_early.md", zero_early);
  std::string zero_late = "plan\n" + std::string(1019, 'x');
  zero_late += '\0';  // byte 1,025
  t.write("zero_late.md", zero_late);
  // The length is given because the text contains zero bytes; without it the string would end at
  // the first one.
  t.write("utf16.txt", std::string("\xFF\xFEp\0l\0a\0n\0", 10));

  const SearchResult r = search(t, "plan", true);
  std::set<std::string> found;
  for (const auto& h : r.hits) found.insert(fs::path(h.path).filename().string());
  EXPECT_EQ(found, (std::set<std::string>{"at_limit.md", "zero_late.md"}));
  // The binary files were taken up; the file over the limit was not.
  EXPECT_EQ(r.files_scanned, 4u);
}

TEST(SearchInFiles, StopsAtTheHitLimitInsideAFile) {
  TempFolder t;
  std::string many;
  for (int i = 0; i < 600; ++i) many += "plan\n";
  t.write("many.md", many);
  const SearchResult r = search(t, "PLAN", false);
  ASSERT_EQ(r.hits.size(), 500u);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.hits.back().line, 500u);
  EXPECT_EQ(r.files_scanned, 1u);
}

TEST(SearchInFiles, StopsAtTheFileLimitCountingTheStoppingFile) {
  TempFolder t;
  for (int i = 0; i < 6; ++i) t.write("f" + std::to_string(i) + ".md", "plan\n");
  SearchLimits limits;
  limits.max_files = 4;
  const SearchResult r = search(t, "plan", true, limits);
  EXPECT_TRUE(r.truncated);
  // The fifth file is counted, as it is the one that shows the limit is passed, but it is not
  // searched: five scanned, four hits.
  EXPECT_EQ(r.files_scanned, 5u);
  EXPECT_EQ(r.hits.size(), 4u);

  // A limit equal to the number of files cuts nothing; only a further file would set truncated.
  limits.max_files = 6;
  const SearchResult all = search(t, "plan", true, limits);
  EXPECT_FALSE(all.truncated);
  EXPECT_EQ(all.files_scanned, 6u);
}

TEST(SearchInFiles, SkipsPipesAndLinksToWhatItMustNotRead) {
  TempFolder t;
  t.write("ok.md", "plan\n");
  // 105 bytes, above the limit of 50 set below. The link to it must be judged by the size of its
  // target, not by its own.
  t.write("big.txt", "plan\n" + std::string(100, 'x'));
  ASSERT_TRUE(tovra::testing::make_fifo(t.file("pipe.md")));
  fs::create_symlink(t.file("pipe.md"), t.file("link_to_pipe.md"));
  fs::create_symlink(t.file("big.txt"), t.file("link_to_big.md"));
  fs::create_symlink(t.file("ok.md"), t.file("link_to_ok.md"));
  // Reading this device never ends, so following the link by its .txt name alone would hang the
  // search.
  fs::create_symlink("/dev/zero", t.file("link_to_device.txt"));
  fs::create_directory(t.path() / "folder");
  fs::create_directory_symlink(t.path() / "folder", t.path() / "folder_link.md");

  SearchLimits limits;
  limits.max_file_bytes = 50;
  // Opening a pipe for reading waits for a writer. The guard turns such a wait into an empty
  // result, so the test fails instead of hanging.
  const auto r = tovra::testing::without_blocking(t.file("pipe.md"), [&] { return search(t, "plan", true, limits); });
  ASSERT_TRUE(r.has_value()) << "the search blocked on the pipe";
  std::set<std::string> found;
  for (const auto& h : r->hits) found.insert(fs::path(h.path).filename().string());
  EXPECT_EQ(found, (std::set<std::string>{"ok.md", "link_to_ok.md"}));
  // The pipe, the links to it and to the device, the large file and its link, and the linked
  // folder are left out of the count too.
  EXPECT_EQ(r->files_scanned, 2u);
}

TEST(SearchInFiles, UnreadableFileIsCountedButNotRead) {
  TempFolder t;
  t.write("open.md", "plan\n");
  const std::string closed = t.write("closed.md", "plan\n");
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  SearchResult r;
  {
    // Root can open a file of mode 0, so the search has to run without that privilege for
    // closed.md to be unreadable.
    tovra::testing::Unprivileged nobody;
    ASSERT_TRUE(nobody.ok());
    r = search(t, "plan", true);
  }
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(fs::path(r.hits[0].path).filename(), "open.md");
  EXPECT_EQ(r.files_scanned, 2u);
}

TEST(SearchInFiles, HitsFollowTheWalkOrder) {
  TempFolder t;
  t.write("top.md", "plan\n");
  t.write("sub/inner.md", "x\nplan\n");
  t.write("sub/deeper/last.md", "plan\n");
  const SearchResult r = search(t, "plan", true);
  ASSERT_EQ(r.hits.size(), 3u);
  // A folder's own files come before those of its subfolders, level by level.
  EXPECT_EQ(r.hits[0].path, t.file("top.md"));
  EXPECT_EQ(r.hits[1].path, t.file("sub/inner.md"));
  EXPECT_EQ(r.hits[1].line, 2u);
  EXPECT_EQ(r.hits[2].path, t.file("sub/deeper/last.md"));
}

// Files are searched on several threads at once; what they give must still come in the walk's
// order, and the limits must stop at the same file and line as a search of one file after another.
TEST(SearchInFiles, ManyFilesKeepTheWalkOrderAndStopWhereASingleThreadWould) {
  TempFolder t;
  for (int i = 0; i < 240; ++i) {
    std::string text;
    for (int line = 1; line <= 6; ++line) text += (line <= i % 4 ? "plan " : "other ") + std::to_string(i) + "\n";
    t.write("d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".md", text);
  }
  // What the walk meets, in its order, each file with its matching line numbers.
  std::vector<std::pair<std::string, std::uint32_t>> expected;
  std::vector<std::size_t> files_before;  // candidates taken up when each expected hit is found
  std::size_t files = 0;
  walk_tree(t.path().string(), [&](const WalkEntry& e) {
    if (e.is_dir) return WalkStep::Continue;
    ++files;
    // Gets i back from the name: "f17.md" without its first letter is "17.md", and stoi stops at
    // the dot.
    const int i = std::stoi(std::string(e.name.substr(1)));
    for (int line = 1; line <= i % 4; ++line) {
      expected.emplace_back(e.path(), line);
      files_before.push_back(files);
    }
    return WalkStep::Continue;
  });
  ASSERT_EQ(files, 240u);
  ASSERT_GT(expected.size(), 300u);

  // 500 lies above the 360 hits and cuts nothing; 101 and 7 stop the search partway.
  for (const std::size_t max_hits : {std::size_t{500}, std::size_t{101}, std::size_t{7}}) {
    SearchLimits limits;
    limits.max_hits = max_hits;
    // Repeated because the threads may finish in another order on each run.
    for (int round = 0; round < 5; ++round) {
      const SearchResult r = search(t, "plan", true, limits);
      const std::size_t kept = std::min(max_hits, expected.size());
      ASSERT_EQ(r.hits.size(), kept) << max_hits;
      for (std::size_t k = 0; k < kept; ++k) {
        ASSERT_EQ(std::make_pair(r.hits[k].path, r.hits[k].line), expected[k]) << "hit " << k << " of " << max_hits;
      }
      // Reaching the limit sets truncated even if no further hit would follow, hence <= and not <.
      EXPECT_EQ(r.truncated, max_hits <= expected.size()) << max_hits;
      // A cut search must count the files up to the one holding its last kept hit, although other
      // threads may already have read later ones.
      EXPECT_EQ(r.files_scanned, r.truncated ? files_before[kept - 1] : files) << max_hits;
    }
  }
  SearchLimits few;
  few.max_files = 100;
  const SearchResult capped = search(t, "plan", true, few);
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(capped.files_scanned, 101u);
  // Counts the hits that lie in the first 100 files. files_before never decreases, so the loop can
  // stop at the first value above 100.
  std::size_t within = 0;
  while (within < expected.size() && files_before[within] <= 100) ++within;
  EXPECT_EQ(capped.hits.size(), within);
}

}  // namespace
}  // namespace tovra
