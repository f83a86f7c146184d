/*
 * Drives save_comment_image, which takes a raw request body with two headers and a clock, and
 * answers either the stored image's path relative to the document's folder or an error text. Each
 * test writes its documents into a fresh TempFolder and looks at both the answer and what is left
 * on disk afterwards. The clock is fixed, so the millisecond part of a stored name is known in
 * advance and only its eight hex digits can vary.
 */
#include "commands/comment_images.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>

#include "store/os_error.h"
#include "temp_folder.h"

namespace tovra {
namespace {

using namespace std::string_literals;
using testing::TempFolder;

// A real PNG signature with filler behind it: no valid picture, yet accepted, because the kind is
// told from the leading bytes.
const std::string kPng = "\x89PNG\r\n\x1A\n"s + "pixels";
const std::string kJpeg = "\xFF\xD8\xFF\xE0"s + "pixels";
constexpr std::uint64_t kMillis = 1700000000123;

std::uint64_t fixed_clock() { return kMillis; }

// The page's encodeURIComponent: every byte outside the unreserved set as %XX.
std::string encode_component(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The byte is unsigned, since std::isalnum may not be given a negative value.
    if (std::isalnum(c) || std::string("-_.!~*'()").find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The upper four bits pick the first digit and the lower four the second, so byte 0xE3
      // becomes "%E3".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Only the path is encoded; the extension goes into its header as given, which lets a test send
// blanks or a dot in it.
RawBody body_for(const std::string& md_path, const std::string& ext, std::string bytes) {
  return RawBody{std::move(bytes), {{"x-md-path", encode_component(md_path)}, {"x-ext", ext}}};
}

// The "saved " prefix keeps an unexpected success from ever equalling one of the expected error
// texts.
std::string outcome(const Result<std::string>& r) { return r ? "saved " + r.value() : r.error(); }

TEST(SaveCommentImage, RefusalsInTheirOrder) {
  TempFolder dir;
  const std::string md = dir.write("report.md", "# r\n");
  const std::string txt = dir.write("notes.txt", "t\n");
  const std::string big(kMaxCommentImageBytes + 1, 'x');
  // An empty body stands for a request that brought no raw bytes at all, as opposed to a body of
  // length zero.
  struct Case { const char* name; std::optional<RawBody> body; std::string expect; };
  const Case cases[] = {
      {"no raw body", std::nullopt, "画像の中身を受け取れませんでした"},
      {"no path header", RawBody{kPng, {{"x-ext", "png"}}}, "x-md-path がありません"},
      {"path header not ASCII", RawBody{kPng, {{"x-md-path", "/tmp/\xE3\x81\x82.md"}, {"x-ext", "png"}}},
       "x-md-path がありません"},
      {"a cut escape", RawBody{kPng, {{"x-md-path", "/tmp/a%2"}, {"x-ext", "png"}}}, "パスの書式が不正です"},
      {"not UTF-8", RawBody{kPng, {{"x-md-path", "/tmp/%FF.md"}, {"x-ext", "png"}}}, "パスの書式が不正です"},
      {"no extension header", RawBody{kPng, {{"x-md-path", encode_component(md)}}}, "x-ext がありません"},
      // The size comes before the kind: the body is checked before it is looked at.
      {"empty body", body_for(md, "png", ""), "画像の中身が空です"},
      {"one byte over 20 MiB", body_for(md, "png", big), "画像が大きすぎます(20MBまで)"},
      {"JPEG bytes as png", body_for(md, "png", kJpeg), "この形式の画像は貼り付けられません: png"},
      {"an unknown kind", body_for(md, "bmp", "BM...."), "この形式の画像は貼り付けられません: bmp"},
      {"relative path", body_for("report.md", "png", kPng), "コメントを書く md が見つかりません: report.md"},
      {"missing document", body_for(dir.file("gone.md"), "png", kPng),
       "コメントを書く md が見つかりません: " + dir.file("gone.md")},
      {"a folder", body_for(dir.path().string(), "png", kPng),
       "コメントを書く md が見つかりません: " + dir.path().string()},
      {"not Markdown", body_for(txt, "png", kPng), "画像を貼り付けられるのは Markdown(.md)のコメントだけです"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(save_comment_image(c.body, fixed_clock)), c.expect) << c.name;
  // The cases share one folder, so a single look after the loop shows that none of them left an
  // image folder or a stray file.
  EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"notes.txt", "report.md"})) << "nothing written";
}

TEST(SaveCommentImage, SavesBesideTheDocumentUnderANewName) {
  TempFolder dir;
  struct Case { const char* doc; const char* ext; std::string bytes; const char* folder; const char* stored_ext; };
  // The last row is as large as an image may be: the filler is kMaxCommentImageBytes less the
  // signature text, which is then put in front. Its document "a.b.md" loses only the last
  // extension in the folder name.
  const Case cases[] = {
      {"report.md", "png", kPng, "report_コメント画像", "png"},
      {"note.MD", " .JPG ", kJpeg, "note_コメント画像", "jpg"},  // letter case and dots of both ignored
      {"資料 #1 100%.md", "png", kPng, "資料 #1 100%_コメント画像", "png"},  // survives the encoding
      {"deep/er/a.b.md", "png", std::string(kMaxCommentImageBytes - kPng.size(), 'p').insert(0, kPng), "a.b_コメント画像", "png"},
  };
  for (const auto& c : cases) {
    const std::string md = dir.write(c.doc, "# doc\n");
    auto saved = save_comment_image(body_for(md, c.ext, c.bytes), fixed_clock);
    ASSERT_TRUE(saved) << c.doc << ": " << saved.error();
    // regex_match must cover the whole answer, so an absolute path or anything after the extension
    // fails.
    const std::regex shape(std::string(c.folder) + "/img-1700000000123-[0-9a-f]{8}\\." + c.stored_ext);
    EXPECT_TRUE(std::regex_match(*saved, shape)) << *saved;
    const auto file = std::filesystem::path(md).parent_path() / *saved;
    EXPECT_EQ(testing::read_bytes(file.string()), c.bytes) << c.doc;
    // Every row has an image folder of its own, so one name is expected although the rows share
    // the temporary folder.
    EXPECT_EQ(testing::names_in(file.parent_path()).size(), 1u) << "no temporary file is left";
  }
}

TEST(SaveCommentImage, TwoImagesInOneMillisecondGetTwoFiles) {
  TempFolder dir;
  const std::string md = dir.write("a.md", "a\n");
  // With the clock standing still both names carry the same time, so the hex digits alone have to
  // keep them apart.
  auto first = save_comment_image(body_for(md, "png", kPng), fixed_clock);
  auto second = save_comment_image(body_for(md, "png", kPng + "2"), fixed_clock);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(testing::names_in(dir.path() / "a_コメント画像").size(), 2u);
}

TEST(SaveCommentImage, AFolderThatCannotBeMadeNamesItsPath) {
  TempFolder dir;
  const std::string md = dir.write("a.md", "a\n");
  dir.write("a_コメント画像", "a file where the folder goes");
  auto r = save_comment_image(body_for(md, "png", kPng), fixed_clock);
  ASSERT_FALSE(r);
  // rfind with start 0 can match only at the beginning, which makes this a test for a prefix. The
  // system's reason after it is left open except for its "(os error " part.
  EXPECT_EQ(r.error().rfind(dir.file("a_コメント画像") + ": ", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("(os error "), std::string::npos);
}

// The image folder of a document in a cloned folder can be a link to anywhere the user may write.
TEST(SaveCommentImage, AnImageFolderThatIsALinkIsRefused) {
  const struct {
    const char* what;
    const char* target;  // below the fixture's folder
  } cases[] = {{"a link to another folder", "elsewhere"}, {"a link to nowhere", "nowhere"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string md = dir.write("a.md", "a\n");
    std::filesystem::create_directory(dir.path() / "elsewhere");
    std::filesystem::create_directory_symlink(dir.path() / c.target, dir.path() / "a_コメント画像");
    auto r = save_comment_image(body_for(md, "png", kPng), fixed_clock);
    ASSERT_FALSE(r);
    // Both links give ELOOP, so the dangling one is refused for being a link and not reported as a
    // missing folder.
    EXPECT_EQ(r.error(), dir.file("a_コメント画像") + ": " + os_error_text(ELOOP));
    // Nothing went through the link: no image in the folder it names, and no folder made at the
    // missing target.
    EXPECT_TRUE(testing::names_in(dir.path() / "elsewhere").empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
  }
}

}  // namespace
}  // namespace tovra
