// The real trash, under a data folder of the test's own (each test runs in a process of its own,
// so GLib reads the folder from the environment set here).
#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/file_ops.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

TEST(TrashPath, MovesTheItemItselfToTheTrashWithItsOrigin) {
  TempFolder dir;
  const std::string data = dir.file("data");
  fs::create_directory(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  if (data != g_get_user_data_dir()) GTEST_SKIP() << "GLib read its data folder before this test";

  const std::string file = dir.write("docs/メモ 1.md", "memo");
  const std::string target = dir.write("docs/target.md", "target");
  fs::create_symlink(target, dir.file("docs/link.md"));

  ASSERT_TRUE(trash_path(platform::system_trash(), file));
  ASSERT_TRUE(trash_path(platform::system_trash(), dir.file("docs/./link.md")));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::is_symlink(dir.file("docs/link.md")));
  EXPECT_EQ(read_bytes(target), "target") << "the link's target stays";

  const fs::path trash = fs::path(data) / "Trash";
  EXPECT_EQ(read_bytes((trash / "files/メモ 1.md").string()), "memo");
  EXPECT_TRUE(fs::is_symlink(trash / "files/link.md"));
  const std::string info = read_bytes((trash / "info/メモ 1.md.trashinfo").string());
  g_autofree gchar* escaped = g_uri_escape_string(file.c_str(), "/", FALSE);
  EXPECT_NE(info.find(std::string("\nPath=") + escaped + "\n"), std::string::npos) << info;
}

// A memory-backed mount has no trash: the item stays, and the reason is the program's own.
TEST(TrashPath, AVolumeWithoutATrashKeepsTheItemAndSaysWhyInJapanese) {
  struct stat shm {};
  if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no writable /dev/shm";
  const fs::path file = fs::path("/dev/shm") / ("tovra-trash-" + std::to_string(::getpid()) + ".md");
  std::ofstream(file) << "stay";
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove(p); }
  } cleanup{file};
  const Status trashed = trash_path(platform::system_trash(), file.string());
  ASSERT_FALSE(trashed);
  EXPECT_EQ(trashed.error(), "ごみ箱へ移動できませんでした: この場所ではごみ箱を使えません");
  EXPECT_EQ(read_bytes(file.string()), "stay");
}

}  // namespace
}  // namespace tovra
