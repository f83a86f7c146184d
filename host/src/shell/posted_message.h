#pragma once
// What a page posted to the bridge's message handler. A message is its JSON text; a call that
// carries bytes posts the text and the bytes as a pair, the bytes as a string of one character
// per byte (code points 0 to 255). The engine hands strings over as they are, whereas a typed
// array reaches this side as a plain object of numbered members; and bytes spelled out in base64
// inside the JSON text cost an encoding in the page, a parse of the whole text and a decoding here.
#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace tovra::gtk {

struct PostedMessage {
  std::string text;
  std::optional<std::string> body;  // present only when the pair's second item is a byte string
};

// A string, or a pair whose first item is a string; anything else is not from the page's bridge.
std::optional<PostedMessage> read_posted_message(JSCValue* value);

}  // namespace tovra::gtk
