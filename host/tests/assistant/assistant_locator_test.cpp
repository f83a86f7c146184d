// Which `claude` is started: only one found on an absolute PATH entry.
#include <gtest/gtest.h>

#include "assistant/claude_locator.h"
#include "assistant_test_support.h"

namespace tovra {
namespace {

using testing::FakeClaudeTest;
namespace fs = std::filesystem;

class ClaudeLocatorTest : public FakeClaudeTest {
 protected:
  // Returns the folder, not the tool, because the folder is what goes into a PATH entry. The
  // default permissions make the tool executable; a case that needs one that is not passes its
  // own.
  fs::path make_tool(const std::string& folder, fs::perms perms = fs::perms::owner_all) {
    const fs::path dir = root() / folder;
    fs::create_directories(dir);
    testing::write_file(dir / "claude", "#!/bin/sh\n");
    fs::permissions(dir / "claude", perms);
    return dir;
  }
};

TEST_F(ClaudeLocatorTest, SkipsEntriesThatMustNotBeSearched) {
  const fs::path good = make_tool("good");
  // The tool in here is executable, so only the name of the folder above `bin` can be the reason
  // for skipping it.
  const fs::path marked = make_tool("\xC3\x97\xEF\xBC\xBF" "old/bin");
  const fs::path not_executable = make_tool("plain", fs::perms::owner_read | fs::perms::owner_write);
  // Here `claude` is itself a folder. Folders usually carry the execute bit too, so a check of
  // permissions alone would accept it.
  fs::create_directories(root() / "folder-only" / "claude");
  const fs::path second = make_tool("second");
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is put back at the end of the test.
  fs::current_path(root());
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> found;
  } cases[] = {
      {"relative entry", "good:" + good.string(), (good / "claude").string()},
      {"empty entry (the working folder)", ":" + second.string(), (second / "claude").string()},
      {"dot entry", ".:" + second.string(), (second / "claude").string()},
      {"set-aside folder", marked.string() + ":" + second.string(), (second / "claude").string()},
      {"not executable", not_executable.string() + ":" + second.string(), (second / "claude").string()},
      {"a folder named claude", (root() / "folder-only").string() + ":" + second.string(), (second / "claude").string()},
      {"first acceptable entry wins", good.string() + "/:" + second.string(), (good / "claude").string()},
      {"nothing acceptable", "good:second:.", std::nullopt},
  };
  // Relative entries resolve to real tools from here, so skipping them is what the cases show.
  fs::copy_file(good / "claude", root() / "claude");
  // In the trailing slash case `good/` must still give `good/claude`, without a doubled slash. A
  // relative entry is passed over and the search goes on, so `good:second:.` ends with nothing
  // found.
  for (const auto& c : cases) EXPECT_EQ(find_claude(c.path), c.found) << c.name;
  // No PATH at all gives no tool; there is no default folder to fall back on.
  EXPECT_EQ(find_claude(std::nullopt), std::nullopt);
  fs::current_path(before);
}

}  // namespace
}  // namespace tovra
