/*
 * Decodes UTF-8 one character at a time; the validity check and the lossy conversion walk a text
 * by the length each step reports. That length is at least 1 even for bad bytes, so both walks
 * come to an end.
 */
#include "base/utf8.h"

namespace tovra {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Follows the table of well-formed byte sequences; an ill-formed sequence is cut after its longest
// valid prefix ("maximal subpart"), the same split other decoders make.
Utf8Char next_utf8_char(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need = 0;
  // Some leads narrow the second byte's range: after E0 a byte below A0, or after F0 one below 90,
  // would spell a character that fits a shorter form.
  unsigned char second_lo = 0x80, second_hi = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) second_lo = 0xA0;
    if (lead == 0xED) second_hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) second_lo = 0x90;
    if (lead == 0xF4) second_hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // A continuation byte, C0, C1 or anything from F5 up cannot begin a character.
    return {kReplacement, 1, false};
  }

  std::size_t taken = 1;
  for (std::size_t i = 0; i < need; ++i) {
    if (pos + taken >= text.size()) return {kReplacement, taken, false};
    const auto b = static_cast<unsigned char>(text[pos + taken]);
    const bool fits = i == 0 ? (b >= second_lo && b <= second_hi) : is_continuation(b);
    // The byte that does not fit is not taken, so it is decoded afresh: E3 81 41 gives one U+FFFD
    // of length 2, then "A".
    if (!fits) return {kReplacement, taken, false};
    // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
    cp = (cp << 6) | (b & 0x3F);
    ++taken;
  }
  return {cp, taken, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = next_utf8_char(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess, as one bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = next_utf8_char(bytes, pos);
    if (c.valid) out.append(bytes.substr(pos, c.length));
    else out.append(kReplacementUtf8);
    pos += c.length;
  }
  return out;
}

}  // namespace tovra
