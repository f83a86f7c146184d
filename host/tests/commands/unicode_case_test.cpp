#include "commands/unicode_case.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

// Every byte value at every position of the eight-byte blocks and of the tail.
TEST(AsciiLower, ChangesOnlyCapitalLetters) {
  std::string all;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    all.push_back('Q');  // shifts the next round against the blocks
  }
  std::string lowered;
  lowered.resize(all.size());
  ascii_lower(all, lowered.data());
  ASSERT_EQ(lowered.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto c = static_cast<unsigned char>(all[i]);
    const unsigned char expected = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    EXPECT_EQ(static_cast<unsigned char>(lowered[i]), expected) << "byte " << int(c) << " at " << i;
  }
}

TEST(UnicodeLower, UsesTheFullMappingInTheRootLocale) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ABC xyz", "abc xyz"},
      {"İ", "i\u0307"},               // one character becomes two
      {"ΟΔΟΣ ΣΑ", "οδος σα"},        // final sigma only at the end of a word
      {"\u212A", "k"},                // the Kelvin sign
      {"ÉCOLE", "école"},
      {"Straße", "straße"},           // lowering is not case folding
      {"ＡＢＣ", "ａｂｃ"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(Utf8PrefixBytes, CountsCodePoints) {
  EXPECT_EQ(utf8_prefix_bytes("abc", 2), 2u);
  EXPECT_EQ(utf8_prefix_bytes("あいう", 2), 6u);
  EXPECT_EQ(utf8_prefix_bytes("a\U0001F600b", 2), 5u);
  EXPECT_EQ(utf8_prefix_bytes("ab", 5), 2u);
}

}  // namespace
}  // namespace tovra
