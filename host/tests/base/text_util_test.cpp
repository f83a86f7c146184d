#include "base/text_util.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

// Every character of the White_Space property, as UTF-8.
const char* const kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F",
    "\u205F", "\u3000"};

TEST(TrimUnicodeSpace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  for (const char* ws : kWhiteSpace) {
    const std::string text = std::string(ws) + ws + "a" + ws + "b" + ws;
    EXPECT_EQ(trim_unicode_space(text), std::string("a") + ws + "b") << "U+" << std::hex << int(text[0]);
    EXPECT_TRUE(is_all_unicode_space(std::string(ws) + ws));
  }
}

TEST(TrimUnicodeSpace, KeepsWhatIsNotWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"\uFEFFa\uFEFF", "\uFEFFa\uFEFF"},    // byte-order mark
      {"\u200Ba\u200B", "\u200Ba\u200B"},    // zero-width space
      {"\u180Ea", "\u180Ea"},                // Mongolian vowel separator, no longer white space
      {" \xFF ", "\xFF"},                    // an invalid byte is text
      {" \xE3\x80", "\xE3\x80"},             // a cut ideographic space is not a space
      {"\xE3\x80\x80\x80", "\x80"},          // nor is a stray continuation byte after one
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_space(in), out);
  EXPECT_EQ(trim_unicode_space_start("  a  "), "a  ");
  EXPECT_FALSE(is_all_unicode_space(" x "));
  EXPECT_TRUE(is_all_unicode_space(""));
}

}  // namespace
}  // namespace tovra
