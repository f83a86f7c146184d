#include <gtest/gtest.h>

#include "shell/posted_message.h"

namespace tovra::gtk {
namespace {

// Values made by the engine itself, as the page would post them.
std::optional<PostedMessage> posted(const char* script) {
  g_autoptr(JSCContext) context = jsc_context_new();
  g_autoptr(JSCValue) value = jsc_context_evaluate(context, script, -1);
  return read_posted_message(value);
}

TEST(PostedMessage, TextAloneOrWithTheBytesBesideIt) {
  struct Case {
    const char* script;
    std::optional<std::string> body;
  } cases[] = {
      {"'{}'", std::nullopt},
      // NUL, the bytes around the one- and two-byte boundary of UTF-8, and the highest.
      {"['{}', String.fromCharCode(0, 65, 0x7f, 0x80, 0xbf, 0xc0, 0xff, 0)]",
       std::string("\x00\x41\x7f\x80\xbf\xc0\xff\x00", 8)},
      {"['{}', '']", std::string()},
      // Every byte value, in order.
      {"['{}', Array.from({ length: 256 }, (_, i) => String.fromCharCode(i)).join('')]",
       [] {
         std::string all;
         for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
         return all;
       }()},
      // Text that cannot be bytes, and values that are no string, are no body.
      {"['{}', 'a\\u0100']", std::nullopt},
      {"['{}', '\\u{1F600}']", std::nullopt},
      {"['{}', new Uint8Array([1, 2])]", std::nullopt},
      {"['{}']", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto message = posted(c.script);
    ASSERT_TRUE(message) << c.script;
    EXPECT_EQ(message->text, "{}") << c.script;
    EXPECT_EQ(message->body, c.body) << c.script;
  }
}

TEST(PostedMessage, AnythingButTextFirstIsNotABridgeMessage) {
  for (const char* script : {"5", "({})", "null", "[5, 'x']", "[]", "new Uint8Array(3)"}) {
    EXPECT_FALSE(posted(script)) << script;
  }
}

}  // namespace
}  // namespace tovra::gtk
