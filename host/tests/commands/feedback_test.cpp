/*
 * Tests the feedback file, to which each remark is appended as a block made of a heading with the
 * time in seconds and the unchanged text. The fixture redirects the configuration folder into a
 * TempFolder, so the real path building and folder creation run without touching the user's own
 * file. Most tests pass the time in, and one goes through the system clock. Failures are brought
 * about with real means, such as file permissions, a size limit or something else in the way, and
 * the earlier remarks must survive them byte for byte.
 */
#include "commands/feedback.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "store/config_store.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

// The configuration folder lies two levels below the temporary folder and does not exist yet.
class Feedback : public ::testing::Test {
 protected:
  void SetUp() override { set_config_dir_for_tests(config_); }
  // The redirection belongs to the process and not to this object, so it is lifted before the
  // temporary folder goes away.
  void TearDown() override { set_config_dir_for_tests(std::nullopt); }
  std::string file() const { return (config_ / "feedback.md").string(); }

  // Must stay above config_, which is built from it: members are initialised in the order of their
  // declaration.
  TempFolder temp_;
  fs::path config_ = temp_.path() / "config" / "local.kelbrin.tovra2";
};

TEST_F(Feedback, FirstRemarkCreatesTheFolderAndAnswersTheFilePath) {
  auto path = append_feedback_at("もっと速く", 1700000000);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, file());
  EXPECT_EQ(read_bytes(file()), "\n## 1700000000\n\nもっと速く\n\n");
}

TEST_F(Feedback, RemarksAreAppendedUnchangedInTheOrderWritten) {
  const struct {
    const char* name;
    std::int64_t seconds;
    std::string text;
  } remarks[] = {
      {"several lines, kept as sent", 1700000000, "一行目\n\n  二行目\r\n"},
      {"the same second gets the same heading", 1700000000, "次"},
      {"text that looks like a heading", 1700000001, "## 0\n"},
  };
  std::string expected;
  for (const auto& r : remarks) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(append_feedback_at(r.text, r.seconds));
    // The text is neither trimmed nor escaped: "次" becomes "\n## 1700000000\n\n次\n\n", and a
    // remark that looks like a heading stays one.
    expected += "\n## " + std::to_string(r.seconds) + "\n\n" + r.text + "\n\n";
    EXPECT_EQ(read_bytes(file()), expected);
  }
}

TEST_F(Feedback, ADeletedFileIsCreatedAgain) {
  ASSERT_TRUE(append_feedback_at("a", 1));
  fs::remove(file());
  ASSERT_TRUE(append_feedback_at("b", 2));
  EXPECT_EQ(read_bytes(file()), "\n## 2\n\nb\n\n");
}

TEST_F(Feedback, TheClockGivesWholeSecondsOfNow) {
  // Both ends are cut to whole seconds like the stamp, so the range holds even if the second
  // changes during the call.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(append_feedback("now"));
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string bytes = read_bytes(file());
  ASSERT_TRUE(bytes.starts_with("\n## "));
  // Skips the four characters of "\n## "; stoll then stops at the line break after the digits.
  const long long stamp = std::stoll(bytes.substr(4));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_TRUE(bytes.ends_with("\n\nnow\n\n"));
}

TEST_F(Feedback, ARefusedWriteAnswersTheSystemTextAndKeepsEarlierRemarks) {
  ASSERT_TRUE(append_feedback_at("kept", 1));
  ::chmod(file().c_str(), 0444);
  // A placeholder, needed because the answer is set inside the block below and checked after it.
  Result<std::string> refused = fail("not run");
  {
    // Root may write to a file of mode 0444, so the append has to run with ordinary rights to be
    // refused.
    testing::Unprivileged as_user;
    ASSERT_TRUE(as_user.ok());
    refused = append_feedback_at("lost", 2);
  }
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_bytes(file()), "\n## 1\n\nkept\n\n");
}

// The file may not grow past a set size, as a full disk would refuse it part way through a remark.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Past the limit the system sends SIGXFSZ, which would end the test; ignored, the write fails.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    // Only the soft limit is lowered. The hard limit stays, as an ordinary process could not raise
    // it again.
    limited.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  // The limit goes back before the signal handler, so SIGXFSZ cannot strike while the low limit
  // still holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
  bool ok_ = false;
};

TEST_F(Feedback, AnAppendCutShortIsTakenBackWhole) {
  ASSERT_TRUE(append_feedback_at("最初の感想", 1));
  const std::string before = read_bytes(file());
  const std::string remark = std::string(5000, 'x') + "。";
  // The room decides where the write breaks off: 3 bytes let "\n##" through, and one byte short of
  // the block lacks just its last line break. In all cases the file must shrink back to its former
  // length.
  const struct {
    const char* name;
    std::size_t room;  // bytes the file may still grow by
  } cases[] = {
      {"no room at all", 0},
      {"room for part of the heading", 3},
      {"room for most of the text", 4000},
      {"one byte short", feedback_block(2, remark).size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> answer = fail("not run");
    {
      // The limit applies to the size of the whole file, so the present length is added. The block
      // ends before the checks, which then run without the limit.
      FileSizeLimit limit(before.size() + c.room);
      ASSERT_TRUE(limit.ok());
      answer = append_feedback_at(remark, 2);
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "File too large (os error 27)");
    EXPECT_TRUE(read_bytes(file()) == before) << read_bytes(file()).size() << " bytes";
  }
  // With room again, the next remark follows the earlier one directly.
  ASSERT_TRUE(append_feedback_at("次", 3));
  EXPECT_EQ(read_bytes(file()), before + "\n## 3\n\n次\n\n");
}

TEST_F(Feedback, AFolderInTheFilesPlaceIsReported) {
  // Makes the configuration folder too, so opening the file is the step that fails.
  fs::create_directories(file());
  auto answer = append_feedback_at("x", 3);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Is a directory (os error 21)");
}

TEST_F(Feedback, AFolderThatCannotBeMadeIsReportedByTheSystemTextAlone) {
  // A file where the configuration folder's parent should be.
  temp_.write("config", "not a folder");
  auto answer = append_feedback_at("x", 4);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tovra
