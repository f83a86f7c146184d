#include "commands/unicode_case.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "app/utf8.h"

namespace tovra {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// The root locale: the mapping must not change with the user's language setting. ICU allows
// concurrent use of one case map through its const functions.
const UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> m(ucasemap_open("", 0, &err));
    if (U_FAILURE(err) || !m) throw std::runtime_error("Unicode case mapping is unavailable");
    return m;
  }();
  return map.get();
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

void assign_valid_utf8(std::string_view bytes, std::string& out) {
  if (is_ascii(bytes) || is_valid_utf8(bytes)) {
    out.assign(bytes);
  } else {
    out = utf8_lossy(bytes);
  }
}

void unicode_lower_into(std::string_view utf8, std::string& out) {
  // ICU measures in 32-bit lengths, and lowering can lengthen a text.
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    throw std::length_error("text too long for case mapping");
  }
  out.resize(utf8.size() + 16);
  for (;;) {
    UErrorCode err = U_ZERO_ERROR;
    const std::int32_t n =
        ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<std::int32_t>(out.size()),
                             utf8.data(), static_cast<std::int32_t>(utf8.size()), &err);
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

void ascii_lower_into(std::string_view ascii, std::string& out) {
  out.resize(ascii.size());
  const char* in = ascii.data();
  char* o = out.data();
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    const char c = in[i];
    o[i] = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? 32 : 0));
  }
}

std::size_t utf8_prefix_bytes(std::string_view utf8, std::size_t max_chars) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int64_t>(utf8.size());
  std::int64_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < length; ++n) U8_FWD_1(s, i, length);
  return static_cast<std::size_t>(i);
}

}  // namespace tovra
