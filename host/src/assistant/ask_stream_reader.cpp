/*
 * Each output line is parsed as one JSON value and takes one of three ways: text that is not JSON
 * is remembered, a "result" value is stored whole, and other values are turned into delta and tool
 * events. Those events update the reader's own state before they are returned, so the answer text
 * and edited list match what the caller was given. The lookups pass a missing member on as null,
 * so an unexpected shape gives no event or an empty field instead of an exception.
 */
#include "assistant/ask_stream_reader.h"

#include <algorithm>

namespace tovra {
namespace {

const Json* member(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

bool is_text(const Json* v, const char* expected) { return v && v->is_string() && v->get_ref<const std::string&>() == expected; }

std::string text_or_empty(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

OJson delta_event(const std::string& text) {
  OJson e = OJson::object();
  e["kind"] = "delta";
  e["text"] = text;
  return e;
}

OJson tool_event(const Json& use) {
  std::string detail;
  if (const Json* input = member(use, "input")) {
    // The first key holding a string wins: {"pattern": "x", "path": "src"} gives "src". A value of
    // another type is passed over.
    for (const char* key : {"file_path", "path", "pattern", "query", "url"}) {
      const Json* v = member(*input, key);
      if (v && v->is_string()) {
        detail = v->get<std::string>();
        break;
      }
    }
  }
  OJson e = OJson::object();
  e["kind"] = "tool";
  e["name"] = text_or_empty(member(use, "name"));
  e["detail"] = detail;
  return e;
}

std::vector<OJson> events_of(const Json& value) {
  std::vector<OJson> events;
  const Json* type = member(value, "type");
  if (is_text(type, "assistant")) {
    const Json* message = member(value, "message");
    const Json* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array()) return events;
    // Text inside a whole assistant message gives no event; the answer grows from the stream's
    // text deltas alone.
    for (const Json& element : *content) {
      if (is_text(member(element, "type"), "tool_use")) events.push_back(tool_event(element));
    }
  } else if (is_text(type, "stream_event")) {
    const Json* event = member(value, "event");
    if (!event || !is_text(member(*event, "type"), "content_block_delta")) return events;
    const Json* delta = member(*event, "delta");
    if (!delta || !is_text(member(*delta, "type"), "text_delta")) return events;
    const Json* text = member(*delta, "text");
    if (text && text->is_string()) events.push_back(delta_event(text->get<std::string>()));
  }
  return events;
}

}  // namespace

std::vector<OJson> AskStreamReader::handle_line(std::string_view line) {
  Json value = Json::parse(line, nullptr, false);
  if (value.is_discarded()) {
    last_non_json_ = std::string(line);
    return {};
  }
  // The first id that is not empty is kept. This comes before the result check, so a result line
  // can supply it too.
  if (conversation_id_.empty()) {
    if (const Json* id = member(value, "session_id"); id && id->is_string()) conversation_id_ = id->get<std::string>();
  }
  if (is_text(member(value, "type"), "result")) {
    // A later result line replaces an earlier one.
    result_line_ = std::move(value);
    return {};
  }
  auto events = events_of(value);
  for (const auto& e : events) apply(e);
  return events;
}

void AskStreamReader::apply(const OJson& event) {
  if (event["kind"] == "delta") {
    answer_text_ += event["text"].get<std::string>();
    return;
  }
  const auto& name = event["name"].get_ref<const std::string&>();
  const auto& detail = event["detail"].get_ref<const std::string&>();
  // Paths are compared as plain text, so two spellings of one file are listed twice.
  if ((name == "Edit" || name == "Write") && !detail.empty() &&
      std::find(edited_.begin(), edited_.end(), detail) == edited_.end()) {
    edited_.push_back(detail);
  }
}

}  // namespace tovra
