/*
 * Runs the folder listing code against real files in temporary folders and compares the answers
 * with what was put there. The one-level listings are checked for order, names, sizes, times and
 * error texts. The recursive walks share one tree, built anew by the fixture for each test, and
 * the skip rule decides which of its folders are listed but not entered. Throughout, a symbolic
 * link counts as a file even when it points to a folder. Failures differ: the one-level listing
 * reports a missing or unreadable folder, while a walk passes over it.
 */
#include "commands/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "unprivileged.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using tovra::testing::TempFolder;

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the names.
std::vector<std::string> names_of(const std::vector<DirEntryInfo>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// UTIME_OMIT leaves the access time alone, and AT_SYMLINK_NOFOLLOW stamps a link itself, not its
// target. A failed assertion returns from this helper only; the calling test is marked as failed
// but carries on.
void set_mtime(const std::string& path, time_t sec, long nsec) {
  const timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// ---- list_dir

TEST(ListDir, SortsFoldersFirstThenByLowerCasedNameBytes) {
  TempFolder t;
  // "İ" lowers to "i" and a combining dot, so "İx" sorts after "iy" in byte order; a simple
  // one-character mapping would put it first.
  for (const char* n : {"b.md", "é.md", "A.md", "a_x.md", "Z.md", "iy", "İx"}) t.write(n, "x");
  fs::create_directory(t.path() / "zz");
  fs::create_directory(t.path() / "Ab");
  auto r = list_dir(t.path().string());
  ASSERT_TRUE(r) << r.error();
  // Letter case does not split the names, so "Z.md" comes after "iy". "A.md" precedes "a_x.md"
  // because "." (0x2E) is below "_" (0x5F), and "é" starts with byte 0xC3, above the ASCII
  // letters.
  EXPECT_EQ(names_of(*r),
            (std::vector<std::string>{"Ab", "zz", "A.md", "a_x.md", "b.md", "iy", "İx", "Z.md", "é.md"}));
}

TEST(ListDir, NamesEqualWhenLowerCasedStayTogether) {
  TempFolder t;
  for (const char* n : {"b", "README.md", "a", "readme.md", "c"}) t.write(n, "x");
  auto r = list_dir(t.path().string());
  ASSERT_TRUE(r) << r.error();
  const auto names = names_of(*r);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "a");
  EXPECT_EQ(names[1], "b");
  EXPECT_EQ(names[2], "c");
  // Both names lower to "readme.md", so the test leaves open which comes first. The set accepts
  // either order but still wants both in the last two places.
  EXPECT_EQ((std::set<std::string>{names[3], names[4]}), (std::set<std::string>{"README.md", "readme.md"}));
}

TEST(ListDir, LeavesOutDotEntries) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> expected;
  };
  // A dot counts only at the start of a name: "b..md" stays while ".env" and ".git" go. A folder
  // with nothing left to show gives an empty list, not an error.
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"only_dot_entries", {".env"}, {".git"}, {}},
      {"dot_entries_beside_others", {".env", "a.md", "b..md"}, {".git", "src"}, {"src", "a.md", "b..md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    for (const auto& f : c.files) t.write(f, "x");
    for (const auto& d : c.folders) fs::create_directory(t.path() / d);
    auto r = list_dir(t.path().string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(names_of(*r), c.expected);
  }
}

TEST(ListDir, ReportsSizesPathsAndLinksAsFiles) {
  TempFolder t;
  t.write("data.txt", "12345");
  fs::create_directory(t.path() / "real");
  t.write("real/inner.md", "abc");
  fs::create_directory_symlink(t.path() / "real", t.path() / "link");
  t.write("back\\slash.md", "x");

  // A trailing separator on the folder is not doubled.
  auto r = list_dir(t.path().string() + "/");
  ASSERT_TRUE(r) << r.error();
  std::map<std::string, DirEntryInfo> by_name;
  for (const auto& e : *r) by_name[e.name] = e;
  // Looking up a missing name with [] would quietly add an empty entry, so the count is settled
  // before the lookups below.
  ASSERT_EQ(by_name.size(), 4u);

  EXPECT_TRUE(by_name["real"].is_dir);
  EXPECT_EQ(by_name["real"].size, 0u);
  EXPECT_EQ(by_name["real"].path, t.file("real"));

  EXPECT_FALSE(by_name["data.txt"].is_dir);
  EXPECT_EQ(by_name["data.txt"].size, 5u);

  // The link's own size (its target text), not the folder's.
  const DirEntryInfo& link = by_name["link"];
  EXPECT_FALSE(link.is_dir);
  EXPECT_EQ(link.size, (t.path() / "real").string().size());
  // "real" is the one folder here, so it leads the list. Were the link taken for a folder, "link"
  // would sort ahead of it.
  EXPECT_EQ(r->front().name, "real");

  // "\" is part of a name here, not a separator.
  EXPECT_EQ(by_name["back\\slash.md"].path, t.path().string() + "/back\\slash.md");
}

TEST(ListDir, ReportsModifiedInWholeMilliseconds) {
  struct Case {
    const char* name;
    time_t sec;
    long nsec;
    std::uint64_t expected;
  };
  // Times are milliseconds since 1970, rounded down: 900,000 ns is 0.9 ms and gives 0, and
  // 999,999,999 ns adds 999, not 1000. The result is unsigned, so a time before 1970 becomes 0
  // instead of wrapping round to a huge number.
  const Case cases[] = {
      {"before_1970", -86400, 0, 0},
      {"sub_millisecond_after_epoch", 0, 900'000, 0},
      {"one_and_a_half_seconds", 1, 500'000'000, 1500},
      {"truncated_not_rounded", 1'700'000'000, 999'999'999, 1'700'000'000'999},
  };
  TempFolder t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is also the file name, which lets one listing serve all cases and be matched
    // up by name afterwards.
    set_mtime(t.write(c.name, ""), c.sec, c.nsec);
  }
  auto r = list_dir(t.path().string());
  ASSERT_TRUE(r) << r.error();
  std::map<std::string, std::uint64_t> modified;
  for (const auto& e : *r) modified[e.name] = e.modified;
  for (const auto& c : cases) EXPECT_EQ(modified[c.name], c.expected) << c.name;
}

TEST(ListDir, ReplacesInvalidNameBytes) {
  TempFolder t;
  t.write("\xff\xfe.md", "x");
  auto r = list_dir(t.path().string());
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  // Each of the two invalid bytes turns into its own U+FFFD (EF BF BD). The path below carries the
  // same replacement, so it no longer equals the bytes on disk.
  EXPECT_EQ((*r)[0].name, "\xEF\xBF\xBD\xEF\xBF\xBD.md");
  EXPECT_EQ((*r)[0].path, t.path().string() + "/\xEF\xBF\xBD\xEF\xBF\xBD.md");
}

TEST(ListDir, FailureNamesThePathAndTheSystemError) {
  TempFolder t;
  const std::string missing = t.file("missing");
  auto r = list_dir(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), missing + ": No such file or directory (os error 2)");

  const std::string file = t.write("plain.md", "x");
  // Here the path exists but is no folder, so the system's error is 20 where the missing one gave
  // 2.
  auto not_dir = list_dir(file);
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error(), file + ": Not a directory (os error 20)");
}

// The tree's first rows come from the names alone; they must be the very entries, kinds and order
// that the full listing gives a moment later.
TEST(ListDirNames, AreTheFullListingsNamesKindsAndOrder) {
  TempFolder t;
  for (const char* n : {"b.md", "é.md", "A.md", "iy", "İx", "\xff\xfe.md", ".hidden", "Z.md"}) t.write(n, "x");
  fs::create_directory(t.path() / "zz");
  fs::create_directory(t.path() / "Ab");
  fs::create_directory_symlink(t.path() / "zz", t.path() / "link_to_folder");
  // A link whose target does not exist must still be listed, and with the same kind by both calls.
  fs::create_symlink(t.path() / "nowhere", t.path() / "dangling");
  auto full = list_dir(t.path().string());
  auto names = list_dir_names(t.path().string());
  ASSERT_TRUE(full) << full.error();
  ASSERT_TRUE(names) << names.error();
  std::vector<std::pair<std::string, bool>> expected, got;
  for (const auto& e : *full) expected.emplace_back(e.name, e.is_dir);
  for (const auto& e : *names) got.emplace_back(e.name, e.is_dir);
  EXPECT_EQ(got, expected);
  // Seven visible files, two folders and two links make 11; ".hidden" is left out. Without this
  // count, two equally incomplete listings would pass.
  EXPECT_EQ(got.size(), 11u);

  const std::string missing = t.file("missing");
  auto failed = list_dir_names(missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), list_dir(missing).error());
}

TEST(ListDir, AFolderWhoseEntriesCannotBeReadIsNamedToo) {
  TempFolder t;
  ::chmod(t.path().c_str(), 0755);
  const std::string shut = t.file("shut");
  ASSERT_EQ(::mkdir(shut.c_str(), 0755), 0);
  t.write("shut/inside.md", "x");
  // Its names can be read, but nothing about the entries behind them.
  ::chmod(shut.c_str(), 0444);
  // Needs a value before the block that assigns it; if the call were never made, this failure text
  // would show up in the comparison below.
  Result<std::vector<DirEntryInfo>> r = fail("not run");
  {
    // Root is not held back by mode bits, so the listing has to run while this object is in scope.
    // The mode is put back after the block, outside its reach.
    testing::Unprivileged as_user;
    ASSERT_TRUE(as_user.ok());
    r = list_dir(shut);
  }
  ::chmod(shut.c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), shut + ": Permission denied (os error 13)");
}

// A folder large enough for its entries to be queried on several threads: each entry must come
// out with its own size and time, in the one order, whichever thread asked for it.
TEST(ListDir, ALargeFolderKeepsEachEntrysOwnMetadataAndTheOrder) {
  TempFolder t;
  constexpr int kFiles = 2500;
  constexpr int kFolders = 40;
  // Zero-padded numbers order the names the same with or without letter case; "É" lowers to
  // two bytes above every ASCII letter, so those files come last.
  auto file_name = [](int i) {
    char buf[32];
    // Every 50th file starts with "É", the other multiples of 3 with "F" and the rest with "f": 0
    // gives "É00000.md", 3 gives "F00003.md" and 4 gives "f00004.md". An order that minded letter
    // case would tear the numbers apart.
    std::snprintf(buf, sizeof buf, "%s%05d.md", i % 50 == 0 ? "\xC3\x89" : (i % 3 == 0 ? "F" : "f"), i);
    return std::string(buf);
  };
  auto folder_name = [](int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%03d", i % 2 ? "D" : "d", i);
    return std::string(buf);
  };
  // Counting down makes the creation order the reverse of the expected one, so an unsorted result
  // is unlikely to pass.
  for (int i = kFiles - 1; i >= 0; --i) {
    // Size and time both follow from the number in the name, so an entry given another file's
    // metadata is noticed.
    set_mtime(t.write(file_name(i), std::string(i % 97, 'x')), 1'600'000'000 + i, 0);
  }
  for (int i = 0; i < kFolders; ++i) fs::create_directory(t.path() / folder_name(i));
  fs::create_directory_symlink(t.path() / folder_name(0), t.path() / "f00000.link");

  auto r = list_dir(t.path().string());
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> expected;
  for (int i = 0; i < kFolders; ++i) expected.push_back(folder_name(i));
  expected.push_back("f00000.link");  // the link to a folder is a file, before "f00001.md"
  for (int i = 0; i < kFiles; ++i) {
    if (i % 50 != 0) expected.push_back(file_name(i));
  }
  for (int i = 0; i < kFiles; i += 50) expected.push_back(file_name(i));
  // The 40 folders, the link, 2450 plain files and 50 "É" files make 2541 entries. The checks
  // below rely on the names being right, so a mismatch ends the test here.
  ASSERT_EQ(names_of(*r), expected);

  for (const DirEntryInfo& e : *r) {
    EXPECT_EQ(e.path, t.file(e.name));
    if (e.name == "f00000.link") {
      EXPECT_FALSE(e.is_dir);
      EXPECT_EQ(e.size, (t.path() / folder_name(0)).string().size());
    } else if (e.is_dir) {
      EXPECT_EQ(e.size, 0u) << e.name;
    } else {
      // The last eight bytes are five digits and ".md", so counting from the end works for the
      // two-byte "É" as well. "F00123.md" gives 123, hence size 123 % 97 = 26 and time
      // 1,600,000,123,000 ms.
      const int i = std::stoi(e.name.substr(e.name.size() - 8, 5));
      EXPECT_EQ(e.size, static_cast<std::uint64_t>(i % 97)) << e.name;
      EXPECT_EQ(e.modified, (1'600'000'000ull + i) * 1000) << e.name;
    }
  }
}

// ---- is_skipped_dir

TEST(IsSkippedDir, MatchesTheSkippedNamesIgnoringAsciiCase) {
  struct Case {
    const char* name;
    bool skipped;
  };
  // The whole name has to match, so "builds" and "dist2" are not skipped. A leading dot is skipped
  // but one further in, as in "my.git", is not, and the full-width "ｂ" does not pass for an ASCII
  // "b".
  const Case cases[] = {
      {"node_modules", true}, {"Node_Modules", true}, {"BUILD", true},    {"target", true},
      {"__pycache__", true},  {"dist", true},         {".git", true},     {".vscode", true},
      {".", true},            {"builds", false},      {"dist2", false},   {"", false},
      {"src", false},         {"ｂuild", false},      {"my.git", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_skipped_dir(c.name), c.skipped) << '"' << c.name << '"';
}

// ---- the recursive walks

// root/
//   a.md, notes.txt
//   node_modules/pkg/index.js   (listed as a folder, not entered)
//   .git/HEAD                   (not listed)
//   .hidden.md                  (not listed)
//   sub/b.md, sub/deep/c.md, sub/Build/x.md
//   sub2/d.md
//   link -> sub                 (a file here, not entered)
class WalkTree : public ::testing::Test {
 protected:
  // The contents differ in length on purpose of the scan test, which expects 4 bytes for "a.md"
  // and 3 for "sub/deep/c.md".
  void SetUp() override {
    t.write("a.md", "aaaa");
    t.write("notes.txt", "n");
    t.write("node_modules/pkg/index.js", "x");
    t.write(".git/HEAD", "ref");
    t.write(".hidden.md", "h");
    t.write("sub/b.md", "bb");
    t.write("sub/deep/c.md", "ccc");
    t.write("sub/Build/x.md", "x");
    t.write("sub2/d.md", "d");
    fs::create_directory_symlink(t.path() / "sub", t.path() / "link");
  }
  std::string root() const { return t.path().string(); }
  TempFolder t;
};

// Maps each relative path to whether it is a folder. Skipped folders such as "sub/Build" appear,
// but nothing below them does. The number of entries, 11, is also the total that the limit test
// works from.
const std::map<std::string, bool> kExpectedListing = {
    {"a.md", false},        {"notes.txt", false},   {"node_modules", true}, {"sub", true},
    {"sub/b.md", false},    {"sub/deep", true},     {"sub/deep/c.md", false}, {"sub/Build", true},
    {"sub2", true},         {"sub2/d.md", false},   {"link", false},
};

// "sub/deep/c.md" gives "sub/deep". An entry directly in the root gives "", which stands for the
// root in the order checks below.
std::string parent_of(const std::string& rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}

TEST_F(WalkTree, ListsFilesAndFoldersDepthFirstWithoutSkippedContents) {
  auto r = list_files_recursive(root(), kDefaultRecursiveListMax);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->truncated);
  std::map<std::string, bool> got;
  std::vector<std::string> order;
  for (const auto& e : r->files) {
    EXPECT_EQ(e.path, root() + "/" + e.rel);
    // The map alone would hide a repeated entry, so the result of emplace is checked too.
    EXPECT_TRUE(got.emplace(e.rel, e.is_dir).second) << "listed twice: " << e.rel;
    order.push_back(e.rel);
  }
  EXPECT_EQ(got, kExpectedListing);

  // Each folder is listed completely before anything inside any of its sub-folders: an entry's
  // whole parent folder appears before it, and entries of one folder are contiguous.
  std::map<std::string, std::pair<std::size_t, std::size_t>> span;  // folder -> first, last index
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The first entry of a folder opens its span at i. A later one finds the span there and must
    // sit right after its last index, otherwise another folder's entries came in between.
    auto [it, fresh] = span.try_emplace(parent_of(order[i]), i, i);
    if (!fresh) {
      EXPECT_EQ(it->second.second + 1, i) << "entries of " << it->first << " are split";
      it->second.second = i;
    }
  }
  for (const auto& [folder, s] : span) {
    // The root has no entry of its own, so there is no position to compare.
    if (folder.empty()) continue;
    const auto folder_at = std::find(order.begin(), order.end(), folder) - order.begin();
    EXPECT_GT(s.first, span[parent_of(folder)].second) << folder << " entered before its parent was done";
    EXPECT_LT(static_cast<std::size_t>(folder_at), s.first);
  }

  // Depth first, the sub-folder met last entered first: replay a stack over the folders in the
  // order the listing met them and compare with the order in which their entries appeared.
  std::vector<std::string> entered_order;
  for (const auto& rel : order) {
    // Neighbouring entries with the same parent collapse into one, leaving the folders in the
    // order they were entered. This works because each folder entered in this tree has at least
    // one entry.
    if (entered_order.empty() || entered_order.back() != parent_of(rel)) entered_order.push_back(parent_of(rel));
  }
  std::vector<std::string> expected_order;
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    const std::string folder = stack.back();
    stack.pop_back();
    expected_order.push_back(folder);
    for (const auto& rel : order) {
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a root entry keeps its whole
      // name.
      const std::string name = rel.substr(rel.rfind('/') + 1);
      // Pushed in listing order and popped from the back: if the root lists "sub" before "sub2",
      // then "sub2" is entered first, followed by "sub" and "sub/deep".
      if (parent_of(rel) == folder && got[rel] && !is_skipped_dir(name)) stack.push_back(rel);
    }
  }
  EXPECT_EQ(entered_order, expected_order);
}

TEST_F(WalkTree, StopsAtTheLimit) {
  const std::size_t total = kExpectedListing.size();
  struct Case {
    std::size_t max;
    std::size_t listed;
    bool truncated;
  };
  // Reaching the limit counts as truncated even when nothing is left: with 11 entries a limit of
  // 11 lists them all and says truncated, and only 12 says it is complete.
  const Case cases[] = {
      {0, 0, true}, {1, 1, true}, {total - 1, total - 1, true}, {total, total, true}, {total + 1, total, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("max " + std::to_string(c.max));
    auto r = list_files_recursive(root(), c.max);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->files.size(), c.listed);
    EXPECT_EQ(r->truncated, c.truncated);
  }
}

TEST_F(WalkTree, ScanListsFilesWithSizeAndTime) {
  set_mtime(t.file("sub/deep/c.md"), 1, 500'000'000);
  auto r = scan_files_meta(root(), kDefaultScanMax);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->truncated);
  std::map<std::string, ScannedFile> by_rel;
  for (const auto& f : r->files) by_rel[f.rel] = f;
  std::set<std::string> rels;
  for (const auto& [rel, f] : by_rel) rels.insert(rel);
  // Folders are missing from a scan, unlike in the listing, but the link is present because it
  // counts as a file.
  EXPECT_EQ(rels, (std::set<std::string>{"a.md", "notes.txt", "sub/b.md", "sub/deep/c.md", "sub2/d.md", "link"}));

  // The scan's answer sends the rels with the base alone; the paths must be exactly that.
  for (const auto& [rel, f] : by_rel) EXPECT_EQ(f.path, walk_path_base(root()) + rel);
  EXPECT_EQ(walk_path_base(root() + "/"), walk_path_base(root()));

  const ScannedFile& c = by_rel["sub/deep/c.md"];
  EXPECT_EQ(c.path, root() + "/sub/deep/c.md");
  EXPECT_EQ(c.name, "c.md");
  EXPECT_EQ(c.size, 3u);
  EXPECT_EQ(c.modified, 1500u);
  EXPECT_EQ(by_rel["a.md"].size, 4u);
  EXPECT_EQ(by_rel["link"].size, (t.path() / "sub").string().size());  // the link itself

  const std::size_t files = rels.size();
  // With six files, limits of 6 and 2 are reported as truncated and 7 is not, the same rule as for
  // the listing.
  for (std::size_t max : {files, files + 1, std::size_t{2}}) {
    auto limited = scan_files_meta(root(), max);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->files.size(), std::min(max, files)) << max;
    EXPECT_EQ(limited->truncated, max <= files) << max;
  }
}

TEST_F(WalkTree, PassesOverFoldersItCannotRead) {
  // Mode 0 shuts the contents of "sub", but its name is still readable through the root, so it
  // stays listed.
  ASSERT_EQ(::chmod(t.file("sub").c_str(), 0), 0);
  Result<TreeListing<ListedEntry>> r = fail("not run");
  {
    tovra::testing::Unprivileged nobody;
    ASSERT_TRUE(nobody.ok());
    r = list_files_recursive(root(), kDefaultRecursiveListMax);
  }
  ::chmod(t.file("sub").c_str(), 0755);
  ASSERT_TRUE(r) << r.error();
  std::set<std::string> rels;
  for (const auto& e : r->files) rels.insert(e.rel);
  EXPECT_TRUE(rels.count("sub"));
  // One shut folder must not cost the walk its neighbours.
  EXPECT_TRUE(rels.count("sub2/d.md"));
  EXPECT_FALSE(rels.count("sub/b.md"));
}

// A missing root is a success with no entries, where list_dir returns an error. A caller cannot
// tell it from an empty folder by this result.
TEST(Walk, MissingRootGivesAnEmptyListing) {
  TempFolder t;
  auto r = list_files_recursive(t.file("nothing"), 10);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->files.empty());
  EXPECT_FALSE(r->truncated);
  auto s = scan_files_meta(t.file("nothing"), 10);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->files.empty());
}

}  // namespace
}  // namespace tovra
