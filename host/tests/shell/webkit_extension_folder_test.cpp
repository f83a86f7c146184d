// The folder the web processes load their extension from: only the program's own, found from its
// executable, and only one that nobody but its owner can put a shared object into.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/webkit_extension_folder.h"
#include "temp_folder.h"

namespace tovra::gtk {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(WebExtensionFolder, OnlyTheProgramsOwnSafeFolderIsTaken) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& program);
    bool taken;
  } cases[] = {
      {"the build folder's, beside the executable", [](const fs::path& p) { fs::create_directory(p / "web-extensions"); }, true},
      {"none there", [](const fs::path&) {}, false},
      {"a file in its place", [](const fs::path& p) { TempFolder::overwrite((p / "web-extensions").string(), ""); }, false},
      {"a link to a folder",
       [](const fs::path& p) {
         fs::create_directory(p / "elsewhere");
         fs::create_directory_symlink(p / "elsewhere", p / "web-extensions");
       },
       false},
      {"one its group may write to",
       [](const fs::path& p) {
         fs::create_directory(p / "web-extensions");
         ::chmod((p / "web-extensions").c_str(), 0775);
       },
       false},
      {"one anybody may write to",
       [](const fs::path& p) {
         fs::create_directory(p / "web-extensions");
         ::chmod((p / "web-extensions").c_str(), 0757);
       },
       false},
  };
  for (const auto& c : cases) {
    TempFolder program;
    c.arrange(program.path());
    const auto found = web_extension_folder_of(program.path());
    EXPECT_EQ(found.has_value(), c.taken) << c.name;
    if (c.taken && found) {
      EXPECT_EQ(*found, (program.path() / "web-extensions").string()) << c.name;
    }
  }
}

TEST(WebExtensionFolder, AnotherUsersFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  TempFolder program;
  fs::create_directory(program.path() / "web-extensions");
  ASSERT_EQ(::chown((program.path() / "web-extensions").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(web_extension_folder_of(program.path()));
}

// A relative folder would be looked up from the working folder, which may be a document's.
TEST(WebExtensionFolder, ARelativeProgramFolderFindsNothing) {
  TempFolder work;
  fs::create_directories(work.path() / "bin" / "web-extensions");
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  EXPECT_FALSE(web_extension_folder_of("bin"));
  fs::current_path(before);
}

}  // namespace
}  // namespace tovra::gtk
