/*
 * Feeds hand-built JSON texts to `read_bridge_message` and checks whether each comes back as a
 * `BridgeRequest`, a `BridgeRefusal` or a `BridgeIgnored`. The dividing line is the envelope: a
 * fault in a message with the expected token and a numeric id is refused under that id, while one
 * without them is dropped unanswered. Size and nesting limits are tried from both sides. The last
 * two tests leave the bridge and call the depth count and the option checks of page operations
 * directly.
 */
#include <gtest/gtest.h>

#include "app/bridge_message.h"
#include "base/json_depth.h"
#include "app/page_operations.h"

namespace tovra {
namespace {

// Handed to the reader as the expected token and also spelled into the messages, so a case fails
// on its token only where it spells another one or leaves it out.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// `nested(3)` is "[[[]]]": valid JSON at any depth, so depth is the only thing a reader can hold
// against it.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// What the page's bridge writes: the envelope first, then the payload.
std::string message(const std::string& rest) {
  // The comma goes in only when something follows the token, so an empty rest still gives valid
  // JSON. The id is fixed at 7, which the tests using this envelope expect back in a refusal.
  return R"({"id":7,"kind":"call","token":")" + kToken + "\"" + (rest.empty() ? "" : "," + rest) + "}";
}

// Each case has the right token and id 7, so it must be refused and not ignored. Where the command
// or operation name can be read, the refusal quotes it; where the name itself is at fault, the
// refusal says which kind of name was wrong.
TEST(BridgeMessage, MalformedMessagesAreRefusedNamingWhatWasCalled) {
  struct Case {
    const char* name;
    std::string text;
    const char* refusal;  // a part of the refusal text
    // Left out, nothing was posted beside the text. The two header cases post one byte, so that a
    // missing body cannot be what gets them refused.
    std::optional<std::string> body = std::nullopt;  // bytes posted beside the text
  } cases[] = {
      {"command is a number", message(R"("command":42,"args":{})"), "invoke: the command name must be a non-empty string"},
      {"arguments are a string", message(R"("command":"read_md","args":"x")"), "command `read_md`: arguments must be an object"},
      {"unknown kind", R"({"id":7,"kind":5,"token":")" + kToken + R"(","command":"x"})", "unknown message kind 5"},
      {"operation options are a string",
       R"({"id":7,"kind":"op","token":")" + kToken + R"(","op":"dialog.open","args":"x"})",
       "operation `dialog.open`: options must be an object"},
      {"operation name is an object", R"({"id":7,"kind":"op","token":")" + kToken + R"(","op":{}})",
       "operation name must be a non-empty string"},
      // A body spelled inside the text is not one: only bytes posted beside it are.
      {"raw body only inside the text",
       R"({"id":7,"kind":"raw","token":")" + kToken + R"(","command":"read_md","bytes":"AAE=","headers":{}})",
       "command `read_md`: the raw body must be bytes"},
      {"raw headers are a list",
       R"({"id":7,"kind":"raw","token":")" + kToken + R"(","command":"read_md","headers":[1]})",
       "headers must be an object of strings", std::string("\x01")},
      {"a header is a number",
       R"({"id":7,"kind":"raw","token":")" + kToken + R"(","command":"read_md","headers":{"X-Ext":1}})",
       "header `X-Ext` must be a string", std::string("\x01")},
      {"bytes beside a call of named arguments", message(R"("command":"read_md","args":{})"),
       "command `read_md`: only a raw call carries bytes", std::string("\x01")},
      {"event name is null", R"({"id":7,"kind":"listen","token":")" + kToken + R"(","event":null})",
       "listen: the event name must be a non-empty string"},
      // JSON text from the page keeps a lone surrogate as an escape, which no UTF-8 text can hold.
      {"lone surrogate", message(R"("command":"save_md","args":{"path":"a.md","content":"\ud83d"})"),
       "command `save_md`: the call is not valid JSON text"},
      {"nested 100,000 deep", message(R"("command":"session_update","args":{"data":)" + nested(100000) + "}"),
       "command `session_update`: the call nests deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    // No limit is passed, so the default one applies. It has to let the 200,000 bytes of the
    // deeply nested case through, or that case would be refused for its size and not for its
    // depth.
    const BridgeMessage read = read_bridge_message(c.text, kToken, c.body);
    // The pointer leads into `read` and is null for any other alternative, so the ASSERT has to
    // come before the fields are looked at. It also ends the whole test at the first case that is
    // not refused.
    const auto* refusal = std::get_if<BridgeRefusal>(&read);
    ASSERT_NE(refusal, nullptr) << c.name;
    EXPECT_EQ(refusal->id, 7) << c.name;
    EXPECT_NE(refusal->message.find(c.refusal), std::string::npos) << c.name << ": " << refusal->message;
  }
}

// The content alone is 5000 bytes against a limit of 4096. The refusal must still carry the id and
// the command, which stand ahead of the payload in the text.
TEST(BridgeMessage, TooLargeIsRefusedFromItsEnvelopeAlone) {
  const std::string text = message(R"("command":"save_md","args":{"content":")" + std::string(5000, 'x') + "\"}");
  const BridgeMessage read = read_bridge_message(text, kToken, std::nullopt, /*max_bytes=*/4096);
  const auto* refusal = std::get_if<BridgeRefusal>(&read);
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->id, 7);
  // The limit is worded in MiB, and 4096 bytes is far below one, hence the 0.
  EXPECT_EQ(refusal->message, "command `save_md`: the call is larger than 0 MiB");
}

// The bytes beside a raw call count towards the limit: a small text cannot carry a huge body.
TEST(BridgeMessage, RawBodyCountsTowardsTheLimit) {
  const std::string text = R"({"id":9,"kind":"raw","token":")" + kToken + R"(","command":"save_comment_image","headers":{}})";
  const std::size_t limit = 4096;
  // Text and body together make exactly the limit: the text is 108 bytes, so the body gets 3988.
  // That is still accepted; the call below adds one byte and is refused.
  const auto at_limit = read_bridge_message(text, kToken, std::string(limit - text.size(), 'x'), limit);
  EXPECT_TRUE(std::holds_alternative<BridgeRequest>(at_limit));
  const auto over = read_bridge_message(text, kToken, std::string(limit - text.size() + 1, 'x'), limit);
  const auto* refusal = std::get_if<BridgeRefusal>(&over);
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->id, 9);
  EXPECT_EQ(refusal->message, "command `save_comment_image`: the call is larger than 0 MiB");
}

// Nothing here may be answered, not even with a refusal, since a refusal would tell the sender
// that it had been heard.
TEST(BridgeMessage, OnlyTheViewsOwnNumberedMessagesAreAnswered) {
  const std::string other = "ffffffffffffffffffffffffffffffff";
  // Two cases nest 100,000 deep. One also carries a wrong token, which must win over the depth
  // complaint that the right token would have earned. The other has no envelope at all, and a
  // reader recursing once per level could run out of stack on it.
  const std::string cases[] = {
      R"({"id":7,"kind":"call","token":")" + other + R"(","command":"read_md"})",  // a frame guessing
      R"({"id":7,"kind":"call","command":"read_md"})",                              // no token
      R"({"id":"7","kind":"call","token":")" + kToken + R"(","command":"read_md"})",  // not the bridge's id
      R"({"id":7,"kind":"call","token":")" + other + R"(","args":)" + nested(100000) + "}",
      "[1,2]",
      "not json",
      nested(100000),
  };
  for (const auto& text : cases) {
    // The cut keeps a failure from printing the 200,000 bytes of the deep cases.
    EXPECT_TRUE(std::holds_alternative<BridgeIgnored>(read_bridge_message(text, kToken))) << text.substr(0, 80);
  }
}

TEST(BridgeMessage, GoodCallsComeThroughChecked) {
  auto call = read_bridge_message(message(R"("command":"read_md","args":{"path":"/a.md"})"), kToken);
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(call));
  EXPECT_EQ(std::get<BridgeRequest>(call).name, "read_md");
  EXPECT_EQ(std::get<BridgeRequest>(call).args, OJson::parse(R"({"path":"/a.md"})"));

  // Every byte value comes through as it was, NUL included.
  std::string bytes;
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256 and the
  // loop would not end. Appending char by char keeps the NUL at the front, where a C string would
  // stop.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  auto raw = read_bridge_message(
      R"({"id":8,"kind":"raw","token":")" + kToken + R"(","command":"save_comment_image","headers":{"X-Ext":"png"}})",
      kToken, bytes);
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(raw));
  const auto& r = std::get<BridgeRequest>(raw);
  EXPECT_EQ(r.kind, BridgeKind::Raw);
  EXPECT_EQ(r.body, bytes);
  // The header was sent as `X-Ext` and arrives as `x-ext`: names are lowered, values stay as they
  // were.
  EXPECT_EQ(r.headers, (std::map<std::string, std::string>{{"x-ext", "png"}}));

  // The deepest the program goes is still read.
  auto deep = read_bridge_message(message(R"("command":"session_update","args":{"data":)" + nested(kMaxJsonDepth - 3) + "}"), kToken);
  // The envelope and `args` are two more levels around the arrays, so the text as a whole stays
  // within `kMaxJsonDepth`.
  EXPECT_TRUE(std::holds_alternative<BridgeRequest>(deep));
}

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
  // The second string holds an escaped quote before its brackets. A count that took that quote for
  // the end of the string would see three more levels and go over 1.
  EXPECT_TRUE(json_depth_within(R"(["[[[[", "\"[[["])", 1));
  // Array, object, array: objects count as levels too, which makes three. The limit is inclusive,
  // so 2 refuses the text and 3 accepts it.
  EXPECT_FALSE(json_depth_within(R"([{"a":[]}])", 2));
  EXPECT_TRUE(json_depth_within(R"([{"a":[]}])", 3));
}

// A null option passes as if it were left out, a missing required one (`name` of
// `window.printPdf`) is refused, and an operation that is not permitted is refused whatever its
// options are.
TEST(PageOperations, WronglyTypedOptionsAreRefusedNamingTheOperation) {
  struct Case {
    const char* op;
    const char* args;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"dialog.open", R"({"defaultPath":null})", ""},
      {"dialog.open", R"({"directory":true,"filters":[{"name":"md","extensions":["md"]}]})", ""},
      {"dialog.open", R"({"defaultPath":5})", "operation `dialog.open`: argument `defaultPath` must be a string"},
      {"dialog.open", R"({"multiple":"yes"})", "operation `dialog.open`: argument `multiple` must be a boolean"},
      {"dialog.open", R"({"filters":{"name":"x"}})", "operation `dialog.open`: argument `filters` must be an array"},
      {"dialog.open", R"({"filters":[{"extensions":[1]}]})", "operation `dialog.open`: argument `filters` must be an array"},
      {"dialog.open", R"("x")", "operation `dialog.open`: options must be an object"},
      {"dialog.message", R"({"text":{}})", "operation `dialog.message`: argument `text` must be a string"},
      {"window.setAlwaysOnTop", R"({"on":1})", "operation `window.setAlwaysOnTop`: argument `on` must be a boolean"},
      {"window.setPosition", "{}", "operation `window.setPosition` is not permitted"},
      {"window.printPdf", R"({"name":"report.final","folder":null})", ""},
      {"window.printPdf", R"({"folder":"/d"})", "operation `window.printPdf`"},
      {"window.printPdf", R"({"name":"a","folder":3})", "operation `window.printPdf`: argument `folder` must be a string"},
  };
  for (const auto& c : cases) {
    Result<Args> args = take_operation_args(c.op, OJson::parse(c.args));
    std::string outcome;
    // Options pass through up to two checks: `take_operation_args` first, then for `dialog.open`
    // also `open_dialog_options`. The first error becomes the outcome, so a row does not say which
    // of the two has to find the fault.
    if (!args) outcome = args.error();
    else if (std::string(c.op) == "dialog.open") {
      auto options = open_dialog_options(*args);
      if (!options) outcome = options.error();
    }
    // Only as much of the outcome as the row spells out is compared, so a row may give just the
    // start of a refusal, as the one for a missing `name` does.
    EXPECT_EQ(outcome.substr(0, std::string(c.refusal).size()), c.refusal) << c.op << " " << c.args;
    // An empty refusal makes the comparison above "" against "", which holds for any outcome.
    // Accepted rows need this check of the whole text.
    if (!*c.refusal) {
      EXPECT_EQ(outcome, "") << c.op << " " << c.args;
    }
  }
}

}  // namespace
}  // namespace tovra
