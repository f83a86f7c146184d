#pragma once
// Reading one message that a window's page posted to the native host. Everything in it comes from
// page code, so every field is checked before use; a message this page's bridge made (it carries
// the view's token and a call number) is always answered, a refusal included, and anything else
// (frames and other pages, which do not know the token) is ignored.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"

namespace tovra {

// The largest call the page makes is a save of a very large document; a raw body's bytes count
// towards it as well.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{256} << 20;

enum class BridgeKind { Call, Raw, Op, Listen };

struct BridgeRequest {
  OJson id;  // the page's call number, given back with the answer
  BridgeKind kind = BridgeKind::Call;
  std::string name;                            // the command, the shell operation or the event
  OJson args = OJson::object();                // Call and Op: named arguments
  std::string body;                            // Raw: the bytes posted beside the text
  std::map<std::string, std::string> headers;  // Raw: names lower-cased
};

struct BridgeRefusal {
  OJson id;
  std::string message;
};

struct BridgeIgnored {};

using BridgeMessage = std::variant<BridgeIgnored, BridgeRefusal, BridgeRequest>;

// `body` is what the page posted beside the text: the bytes of a raw call, which never travel
// inside the JSON text. Limits: the text's size (with the body's) and its nesting depth are
// checked before it is parsed.
BridgeMessage read_bridge_message(std::string_view text, const std::string& token,
                                  std::optional<std::string> body = std::nullopt,
                                  std::size_t max_bytes = kMaxBridgeMessageBytes);

}  // namespace tovra
