#include "assistant/message_merge.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovra {
namespace {

using Run = std::vector<const Json*>;

std::string field_text(const Json& message, const char* name) {
  auto it = message.find(name);
  if (it == message.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The NUL bytes keep the fields apart; a dump never holds one, so an entry that is not a message
// object is only ever the same as an equal entry.
std::string identity(const Json& message) {
  if (!message.is_object()) return message.dump(-1, ' ', false, Json::error_handler_t::replace);
  return field_text(message, "role") + '\0' + field_text(message, "created") + '\0' + field_text(message, "text");
}

std::string created_of(const Json& message) { return message.is_object() ? field_text(message, "created") : ""; }

bool created_before(const Json& a, const Json& b) {
  const std::string x = created_of(a);
  const std::string y = created_of(b);
  return !x.empty() && !y.empty() && x < y;
}

void interleave(const Run& stored, const Run& incoming, Json& out) {
  std::size_t s = 0;
  std::size_t i = 0;
  while (s < stored.size() || i < incoming.size()) {
    const bool take_incoming =
        s == stored.size() || (i < incoming.size() && created_before(*incoming[i], *stored[s]));
    out.push_back(take_incoming ? *incoming[i++] : *stored[s++]);
  }
}

}  // namespace

Json merge_messages(const Json& stored_value, const Json& incoming_value) {
  static const Json kNone = Json::array();
  const Json& stored = stored_value.is_array() ? stored_value : kNone;
  const Json& incoming = incoming_value.is_array() ? incoming_value : kNone;

  // Each incoming message pairs with the first stored one of its identity not paired yet; the
  // incoming messages that pair with none wait, as a run, before the next one that does.
  std::unordered_map<std::string, std::deque<std::size_t>> unpaired;
  for (std::size_t j = 0; j < stored.size(); ++j) unpaired[identity(stored[j])].push_back(j);
  std::vector<bool> shared(stored.size(), false);
  std::vector<Run> before(stored.size() + 1);  // the last one: after every stored message
  Run run;
  for (const Json& message : incoming) {
    auto found = unpaired.find(identity(message));
    if (found == unpaired.end() || found->second.empty()) {
      run.push_back(&message);
      continue;
    }
    const std::size_t j = found->second.front();
    found->second.pop_front();
    shared[j] = true;
    before[j].insert(before[j].end(), run.begin(), run.end());
    run.clear();
  }
  before[stored.size()].insert(before[stored.size()].end(), run.begin(), run.end());

  Json out = Json::array();
  Run own;  // stored messages since the last shared one
  for (std::size_t j = 0; j <= stored.size(); ++j) {
    if (j < stored.size() && !shared[j]) {
      own.push_back(&stored[j]);
      continue;
    }
    interleave(own, before[j], out);
    own.clear();
    if (j < stored.size()) out.push_back(stored[j]);
  }
  return out;
}

}  // namespace tovra
