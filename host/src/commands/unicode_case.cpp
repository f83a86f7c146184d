#include "commands/unicode_case.h"

#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "base/utf8.h"

namespace tovra {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The offset of the first byte at or after from that is not ASCII; the size when there is none.
std::size_t skip_ascii(std::string_view s, std::size_t from) {
  const char* p = s.data();
  std::size_t i = from;
  for (; i + 32 <= s.size(); i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) break;
  }
  while (i < s.size() && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_ascii(std::string_view bytes) { return skip_ascii(bytes, 0) == bytes.size(); }

bool is_valid_utf8_quick(std::string_view bytes) {
  for (std::size_t pos = skip_ascii(bytes, 0); pos < bytes.size(); pos = skip_ascii(bytes, pos)) {
    // A run of non-ASCII characters is decoded one character at a time.
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) >= 0x80) {
      const Utf8Char c = next_utf8_char(bytes, pos);
      if (!c.valid) return false;
      pos += c.length;
    }
  }
  return true;
}

void assign_valid_utf8(std::string_view bytes, std::string& out) {
  if (is_valid_utf8_quick(bytes)) {
    out.assign(bytes);
  } else {
    out = utf8_lossy(bytes);
  }
}

void unicode_lower_into(std::string_view utf8, std::string& out) {
  if (is_ascii(utf8)) {
    ascii_lower_into(utf8, out);
    return;
  }
  // ICU measures in 32-bit lengths, and lowering can lengthen a text.
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    throw std::length_error("text too long for case mapping");
  }
  out.resize(utf8.size() + 16);
  for (;;) {
    UErrorCode err = U_ZERO_ERROR;
    // The root locale (""): the mapping must not change with the user's language setting.
    const std::int32_t n =
        icu::CaseMap::utf8ToLower("", 0, utf8.data(), static_cast<std::int32_t>(utf8.size()), out.data(),
                                  static_cast<std::int32_t>(out.size()), nullptr, err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(err)) throw std::runtime_error(u_errorName(err));
    out.resize(static_cast<std::size_t>(n));
    return;
  }
}

std::string unicode_lower(std::string_view utf8) {
  std::string out;
  unicode_lower_into(utf8, out);
  return out;
}

void ascii_lower(std::string_view ascii, char* o) {
  const char* in = ascii.data();
  // Eight bytes at a time: the high bit of each byte of is_upper is set exactly for A-Z, and no
  // sum carries into the next byte because every byte is below 0x80 before it is added to.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  std::size_t i = 0;
  for (; i + 8 <= ascii.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, in + i, sizeof w);
    const std::uint64_t low7 = w & kLow7;
    const std::uint64_t above_z = low7 + (0x7F - 'Z') * kOnes;
    const std::uint64_t from_a = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t is_upper = (from_a ^ above_z) & ~w & kHighBits;
    w |= is_upper >> 2;  // 0x80 >> 2 is the 0x20 that separates the cases
    std::memcpy(o + i, &w, sizeof w);
  }
  for (; i < ascii.size(); ++i) {
    const char c = in[i];
    o[i] = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? 32 : 0));
  }
}

void ascii_lower_into(std::string_view ascii, std::string& out) {
  out.resize(ascii.size());
  ascii_lower(ascii, out.data());
}

std::size_t utf8_prefix_bytes(std::string_view utf8, std::size_t max_chars) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int64_t>(utf8.size());
  std::int64_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < length; ++n) U8_FWD_1(s, i, length);
  return static_cast<std::size_t>(i);
}

}  // namespace tovra
