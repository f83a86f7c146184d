#pragma once
// Turns the tool's stream-json output, line by line, into the page's events and keeps what the
// answer is made of.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tovra {

class AskStreamReader {
 public:
  // Handles one output line. The events it gives (AskStreamEvent objects, in order) have already
  // been applied to the answer text and the edited list.
  std::vector<OJson> handle_line(std::string_view line);

  const std::string& answer_text() const { return answer_text_; }
  const std::string& conversation_id() const { return conversation_id_; }
  const std::vector<std::string>& edited() const { return edited_; }
  const std::optional<Json>& result_line() const { return result_line_; }
  const std::string& last_non_json_line() const { return last_non_json_; }

 private:
  void apply(const OJson& event);

  std::string answer_text_;
  std::string conversation_id_;
  std::vector<std::string> edited_;
  std::optional<Json> result_line_;
  std::string last_non_json_;
};

}  // namespace tovra
