// Pictures pasted into a question: what is refused, and where an accepted one is kept.
#include "assistant/ask_attach.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>

#include "store/os_error.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_bytes;
using testing::TempFolder;

// Checks that a pasted picture is either refused with an exact message and nothing written, or
// stored byte for byte in a folder for its UTC day. The pictures come from body(), which pairs the
// eight PNG signature bytes, padded with zeros where size matters, with an x-ext header. They go
// through ask_attach_save with a temporary data folder and a fixed time, and the returned path is
// then taken apart to check folder, name and content.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);
// 2026-03-05 23:59:59.999 UTC: the folder is named after the UTC day, whatever the local zone.
constexpr std::uint64_t kLateOnMarch5 = 1772755199999ull;

// Without ext the x-ext header is left out altogether, rather than sent empty.
RawBody body(std::string bytes, std::optional<std::string> ext) {
  RawBody b{std::move(bytes), {}};
  if (ext) b.headers["x-ext"] = *ext;
  return b;
}

TEST(AskAttach, RefusesWhatIsNotAPictureItsExtensionNames) {
  TempFolder data;
  // An empty raw stands for a request without a body. The size case holds 8 + 20971520 - 7 =
  // 20971521 bytes, one more than the limit.
  struct Case {
    const char* what;
    std::optional<RawBody> raw;
    std::string message;
  } cases[] = {
      {"named arguments, no body", std::nullopt, "画像の中身を受け取れませんでした"},
      {"empty", body("", "png"), "画像の中身が空です"},
      {"no x-ext", body(kPng, std::nullopt), "この形式の画像は添付できません: "},
      {"x-ext not header text", body(kPng, "p\xC3\xA9ng"), "この形式の画像は添付できません: "},
      {"png named jpg", body(kPng, "jpg"), "この形式の画像は添付できません: jpg"},
      {"one byte above 20 MiB", body(kPng + std::string(20 * 1024 * 1024 - 7, '\0'), "png"),
       "画像が大きすぎます(20MBまで)"},
  };
  for (const Case& c : cases) {
    auto saved = ask_attach_save(c.raw, data.path(), kLateOnMarch5);
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error(), c.message) << c.what;
  }
  EXPECT_TRUE(names_in(data.path()).empty());
  // The data folder is passed as a result that may itself be an error; the answer is then a fixed
  // message that leaves out the inner text "x".
  EXPECT_EQ(ask_attach_save(body(kPng, "png"), fail("x"), kLateOnMarch5).error(), "画像の保存先を確認できません");
}

TEST(AskAttach, SavesUnderTheUtcDayWithAFreshName) {
  TempFolder data;
  // 8 + 20971520 - 8 is exactly 20971520 bytes, so the limit itself is still accepted.
  const std::string exactly_20_mib = kPng + std::string(20 * 1024 * 1024 - 8, '\0');
  // The extension is cleaned before it is matched: blanks and leading dots go and case is ignored,
  // so this one is stored as .png.
  auto first = ask_attach_save(body(exactly_20_mib, " ..PNG\t"), data.path(), kLateOnMarch5);
  ASSERT_TRUE(first) << first.error();
  const fs::path day = data.path() / "ask-attach" / "20260305";
  EXPECT_EQ(fs::path(*first).parent_path(), day);
  EXPECT_TRUE(std::regex_match(fs::path(*first).filename().string(), std::regex("img-[0-9a-f]{12}\\.png")))
      << *first;
  EXPECT_EQ(read_bytes(*first), exactly_20_mib);

  auto second = ask_attach_save(body(kPng, "png"), data.path(), kLateOnMarch5);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(names_in(day).size(), 2u);
}

TEST(AskAttach, DayFolderNamesArePadded) {
  EXPECT_EQ(utc_day_folder_name(0), "19700101");
  // One millisecond after 23:59:59.999 is midnight, which already belongs to the next day's
  // folder.
  EXPECT_EQ(utc_day_folder_name(kLateOnMarch5 + 1), "20260306");
}

// The attachment folders are the program's own: a link in place of either is refused, and what it
// points at stays empty.
TEST(AskAttach, AFolderThatIsALinkIsRefused) {
  const struct {
    const char* what;
    const char* link;  // below the data folder
  } cases[] = {{"the attachment folder", "ask-attach"}, {"the day folder", "ask-attach/20260305"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder data;
    TempFolder elsewhere;
    // For the day folder this makes a real ask-attach first, so that just the last part of the
    // path is a link.
    fs::create_directories((data.path() / c.link).parent_path());
    fs::create_directory_symlink(elsewhere.path(), data.path() / c.link);
    auto saved = ask_attach_save(body(kPng, "png"), data.path(), kLateOnMarch5);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), (data.path() / c.link).string() + ": " + os_error_text(ELOOP));
    EXPECT_TRUE(names_in(elsewhere.path()).empty());
  }
}

}  // namespace
}  // namespace tovra
