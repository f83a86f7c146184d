/*
 * Checks how one launch argument, be it a path, a tovra2: link or a file: URL, becomes an absolute
 * path with an optional anchor. The full resolution runs against real files in a temporary folder,
 * because an argument that names nothing on disk gives no result. The later tests take its text
 * steps one at a time: joining to the base, percent decoding, and putting path and anchor together
 * as path, newline, '#' and anchor.
 */
#include "app/launch_arg.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// U+FFFD in UTF-8, which stands in the results wherever the input bytes are not valid UTF-8.
const std::string kFFFD = "\xEF\xBF\xBD";

// Puts the base folder in place of each "{B}". The search goes on behind the inserted text, so a
// base that itself held "{B}" could not make the loop run forever.
std::string with_base(std::string text, const std::string& base) {
  for (auto at = text.find("{B}"); at != std::string::npos; at = text.find("{B}", at + base.size())) {
    text.replace(at, 3, base);
  }
  return text;
}

// In path form a name that exists as written wins over an anchor, so "notes#1.md" is a file;
// otherwise the last '#' splits, and "a#b#c" gives file "a#b" with anchor "c". "x#y#z" fails
// although "x" exists, since earlier '#' signs are not tried. Escapes in an anchor stay as typed
// in path form but are decoded in links and file URLs, while '+' means a space in links alone.
TEST(ResolveLaunchArg, PathsLinksAndAnchors) {
  TempFolder dir;
  for (const char* name : {"a.md", "notes#1.md", "a#b", "x", "docs/a.md", "my docs/a.md", "a\\b.md", "nl\nname.md", "lat\xE9.md"}) {
    dir.write(name, "# t\n");
  }
  // A link resolves to its own path, not to its target's, yet the target has to exist: the
  // dangling one gives nothing.
  fs::create_symlink("a.md", dir.path() / "link.md");
  fs::create_symlink("none.md", dir.path() / "dangling.md");
  const std::string base = dir.path().string();
  const std::string base_name = dir.path().filename().string();

  const struct {
    std::string arg;
    std::optional<std::string> expected;  // "{B}" is the base folder
  } cases[] = {
      // Path form
      {"a.md", "{B}/a.md"},
      {"notes#1.md", "{B}/notes#1.md"},
      {"a.md#Intro", "{B}/a.md\n#Intro"},
      {"a.md#  ", "{B}/a.md"},
      {"a.md#\u3000Intro\u00A0", "{B}/a.md\n#Intro"},
      {"a.md#%E8%A6%8B", "{B}/a.md\n#%E8%A6%8B"},
      {"a#b#c", "{B}/a#b\n#c"},
      {"x#y#z", std::nullopt},
      {"sub/../docs/./a.md", "{B}/docs/a.md"},
      {"../" + base_name + "/docs//a.md", "{B}/docs/a.md"},
      {"", "{B}/"},
      {"#intro", "{B}/\n#intro"},
      {"docs", "{B}/docs"},
      {"docs/", "{B}/docs/"},
      {"{B}/a.md", "{B}/a.md"},
      {"a\\b.md", "{B}/a\\b.md"},
      {"link.md", "{B}/link.md"},
      {"dangling.md", std::nullopt},
      {"missing.md", std::nullopt},
      {"missing.md#x", std::nullopt},
      {"nl\nname.md", std::nullopt},
      {"-flag", std::nullopt},
      // Link form
      {"tovra2:?path=a.md", "{B}/a.md"},
      {"TOVRA2:?path=a.md", "{B}/a.md"},
      {"tovra2:?PATH=a.md", std::nullopt},
      {"tovra2://open?path=my+docs%2Fa.md&anchor=%E8%A6%8B%E5%87%BA%E3%81%97", "{B}/my docs/a.md\n#見出し"},
      {"tovra2:?anchor=x", std::nullopt},
      {"tovra2:path=a.md", std::nullopt},
      {"tovra2:?path=missing.md", std::nullopt},
      {"tovra2:?path=a.md#frag", "{B}/a.md"},
      {"tovra2:?path=a.md&anchor=x#y", "{B}/a.md\n#x"},
      {"tovra2:?path=a.md&path=docs%2Fa.md", "{B}/docs/a.md"},
      {"tovra2:?path=a.md&anchor=+%09x+y+", "{B}/a.md\n#x y"},
      {"tovra2:?x=1&path&anchor=a", "{B}/\n#a"},
      {"tovra2:?path=notes%231.md", "{B}/notes#1.md"},
      {"tovra2:?path=nl%0Aname.md", std::nullopt},
      {"tovra2:?path=%2Fno%2Fsuch%2Ffile.md", std::nullopt},
      {"tovra2", std::nullopt},
      // File URLs, as a desktop hands them over
      {"file://{B}/a.md", "{B}/a.md"},
      {"FILE://localhost{B}/my%20docs/a.md", "{B}/my docs/a.md"},
      {"file:{B}/docs/../a.md", "{B}/a.md"},
      {"file://{B}/notes%231.md", "{B}/notes#1.md"},
      {"file://{B}/a.md#Intro", "{B}/a.md\n#Intro"},
      {"file://{B}/a.md#%E8%A6%8B", "{B}/a.md\n#見"},
      {"file://{B}/lat%E9.md", "{B}/lat" + kFFFD + ".md"},
      {"file://{B}/my+docs/a.md", std::nullopt},
      {"file://elsewhere{B}/a.md", std::nullopt},
      {"file://{B}/missing.md", std::nullopt},
      {"file://{B}/nl%0Aname.md", std::nullopt},
      {"file:a.md", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string arg = with_base(c.arg, base);
    SCOPED_TRACE(arg);
    const std::optional<std::string> got = resolve_launch_arg(arg, base);
    const std::optional<std::string> expected =
        c.expected ? std::optional<std::string>(with_base(*c.expected, base)) : std::nullopt;
    EXPECT_EQ(got, expected);
  }

  // An absolute path in a link wins over the base, so an unrelated base changes nothing.
  const std::string encoded_absolute = "tovra2:?path=" + base + "%2Fa.md";
  EXPECT_EQ(resolve_launch_arg(encoded_absolute, "/somewhere/else"), base + "/a.md");
}

// None of these paths need exist. A ".." takes away one component and stops at the root, a
// trailing slash survives, and a backslash is an ordinary character, so "a\\..\\c" stays one name.
TEST(AbsoluteFromBase, JoinsAndNormalisesByTheTextAlone) {
  const struct {
    std::string base, path, expected;
  } cases[] = {
      {"/b", "", "/b/"},
      {"/b", "x/../y", "/b/y"},
      {"/b", "/abs/./p", "/abs/p"},
      {"/b/", "x", "/b/x"},
      {"/b", "..", "/"},
      {"/b/c", "..", "/b"},
      {"/b/c", ".", "/b/c"},
      {"/b", "x/", "/b/x/"},
      {"/b", "a\\..\\c", "/b/a\\..\\c"},
      {"/b", "//x///y", "/x/y"},
      {"", "rel/./a.md", "rel/a.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(absolute_from_base(c.base, c.path), c.expected) << c.base << " + " << c.path;
}

// A '%' without two hex digits behind it stays as it is: in "%%41" the first one is kept and "%41"
// becomes "A". UTF-8 is judged after decoding, so the cut-off sequence E8 A6 gives one U+FFFD, and
// C3 followed by 28 gives U+FFFD and then "(".
TEST(PercentDecodePlus, DecodesBytesThenReadsThemAsUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"%zz", "%zz"},         {"a%4", "a%4"},  {"%%41", "%A"},   {"100%", "100%"},
      {"a+b", "a b"},         {"%2b", "+"},    {"%2B%2b", "++"}, {"%FF", kFFFD},
      {"%E8%A6", kFFFD},      {"%E8%A6%8B", "見"}, {"%00", std::string(1, '\0')},
      {"%C3%28", kFFFD + "("},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_plus(in), out) << in;
}

// Unicode spaces such as U+2003 and U+3000 are trimmed like ASCII ones, but U+FEFF is not a space
// and stays. An anchor that is empty after trimming adds neither newline nor '#'.
TEST(JoinPathAnchor, TrimsTheAnchorAndKeepsTheTextValid) {
  const struct {
    std::string path, anchor, expected;
  } cases[] = {
      {"/p", "", "/p"},
      {"/p", " \t\r\n", "/p"},
      {"/p", "\u2003x y\u3000", "/p\n#x y"},
      {"/p", "\xEF\xBB\xBFx", "/p\n#\xEF\xBB\xBFx"},
      {"/p\xFF", "a", "/p" + kFFFD + "\n#a"},
      {"/p", "a\xC3", "/p\n#a" + kFFFD},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path_anchor(c.path, c.anchor), c.expected) << c.anchor;
}

}  // namespace
}  // namespace tovra
