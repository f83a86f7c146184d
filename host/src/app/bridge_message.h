#pragma once
// Reading one message that a window's page posted to the native host. Everything in it comes from
// page code, so every field is checked before use; a message this page's bridge made (it carries
// the view's token and a call number) is always answered, a refusal included, and anything else
// (frames and other pages, which do not know the token) is ignored.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "app/json.h"

namespace tovra {

// The largest call the page makes is a save of a very large document, or a pasted image as base64.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{256} << 20;

enum class BridgeKind { Call, Raw, Op, Listen };

struct BridgeRequest {
  OJson id;  // the page's call number, given back with the answer
  BridgeKind kind = BridgeKind::Call;
  std::string name;                            // the command, the shell operation or the event
  OJson args = OJson::object();                // Call and Op: named arguments
  std::string bytes_base64;                    // Raw: the body
  std::map<std::string, std::string> headers;  // Raw: names lower-cased
};

struct BridgeRefusal {
  OJson id;
  std::string message;
};

struct BridgeIgnored {};

using BridgeMessage = std::variant<BridgeIgnored, BridgeRefusal, BridgeRequest>;

// Limits: the text's size and nesting depth are checked before it is parsed.
BridgeMessage read_bridge_message(std::string_view text, const std::string& token,
                                  std::size_t max_bytes = kMaxBridgeMessageBytes);

}  // namespace tovra
