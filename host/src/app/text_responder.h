#pragma once
// A responder that sends an answer already written as JSON text on as it is; the dispatcher hands
// other responders the value parsed from the text.
#include <string>

namespace tovra {

class TextResponder {
 public:
  virtual ~TextResponder() = default;
  virtual void resolve_text(std::string json_text) = 0;
};

}  // namespace tovra
