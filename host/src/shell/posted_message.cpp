#include "shell/posted_message.h"

namespace tovra::gtk {
namespace {

std::optional<std::string> string_of(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  g_autofree gchar* text = jsc_value_to_string(value);
  if (!text) return std::nullopt;
  return std::string(text);
}

// The engine gives a string as UTF-8, where a character below 0x80 is one byte and one up to
// 0xFF is 0xC2 or 0xC3 and a continuation byte. Any other character means the page sent text,
// not bytes. The UTF-8 comes with its length, so NUL bytes stay.
std::optional<std::string> bytes_of(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  g_autoptr(GBytes) utf8 = jsc_value_to_string_as_bytes(value);
  if (!utf8) return std::nullopt;
  gsize size = 0;
  const auto* in = static_cast<const unsigned char*>(g_bytes_get_data(utf8, &size));
  std::string out;
  out.resize(size);
  std::size_t n = 0;
  for (gsize i = 0; i < size; ++i) {
    const unsigned char c = in[i];
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < size && (in[i + 1] & 0xC0) == 0x80) {
      out[n++] = static_cast<char>(((c & 0x03) << 6) | (in[++i] & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  out.resize(n);
  return out;
}

}  // namespace

std::optional<PostedMessage> read_posted_message(JSCValue* value) {
  if (!value) return std::nullopt;
  if (jsc_value_is_string(value)) {
    auto text = string_of(value);
    if (!text) return std::nullopt;
    return PostedMessage{std::move(*text), std::nullopt};
  }
  if (!jsc_value_is_array(value)) return std::nullopt;
  g_autoptr(JSCValue) first = jsc_value_object_get_property_at_index(value, 0);
  auto text = string_of(first);
  if (!text) return std::nullopt;
  g_autoptr(JSCValue) second = jsc_value_object_get_property_at_index(value, 1);
  return PostedMessage{std::move(*text), bytes_of(second)};
}

}  // namespace tovra::gtk
