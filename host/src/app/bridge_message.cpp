#include "app/bridge_message.h"

#include <optional>

#include "base/json_depth.h"
#include "base/random_token.h"

namespace tovra {
namespace {

// The members of a message's top level that say who sent it and what it is, read by a streaming
// pass that keeps nothing else. The page's bridge writes them first, so a message too large, too
// deep or broken further on can still be answered.
struct Envelope {
  std::optional<OJson> id;
  std::optional<std::string> token;
  std::optional<std::string> kind;
  std::optional<std::string> name;  // command, op or event, whichever came
  bool complete() const { return id && token && kind && name; }
};

class EnvelopeReader final : public nlohmann::json_sax<OJson> {
 public:
  explicit EnvelopeReader(Envelope& out) : out_(out) {}

  bool null() override { return scalar(OJson(nullptr)); }
  bool boolean(bool v) override { return scalar(OJson(v)); }
  bool number_integer(number_integer_t v) override { return scalar(OJson(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(OJson(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(OJson(v)); }
  bool string(string_t& v) override { return scalar(OJson(v)); }
  bool binary(binary_t&) override { return scalar(OJson(nullptr)); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    ++depth_;
    key_.clear();
    // Stops the scan once what matters is known, and never walks deep content.
    return depth_ <= kMaxJsonDepth && !out_.complete();
  }
  bool close() {
    --depth_;
    return true;
  }
  bool scalar(const OJson& v) {
    if (depth_ != 1) return true;
    if (key_ == "id") out_.id = v;
    else if (key_ == "token" && v.is_string()) out_.token = v.get<std::string>();
    else if (key_ == "kind" && v.is_string()) out_.kind = v.get<std::string>();
    else if ((key_ == "command" || key_ == "op" || key_ == "event") && v.is_string()) out_.name = v.get<std::string>();
    return !out_.complete();
  }

  Envelope& out_;
  std::size_t depth_ = 0;
  std::string key_;
};

Envelope read_envelope(std::string_view text) {
  Envelope env;
  EnvelopeReader reader(env);
  OJson::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, /*strict=*/false);
  return env;
}

// How refusals name what was called: the command or operation when it is known.
std::string subject_of(const std::optional<std::string>& kind, const std::optional<std::string>& name) {
  if (kind && *kind == "op") return name ? "operation `" + *name + "`" : std::string("shell operation");
  if (kind && *kind == "listen") return "listen";
  return name ? "command `" + *name + "`" : std::string("invoke");
}

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::optional<BridgeKind> kind_of(const std::string& kind) {
  if (kind == "call") return BridgeKind::Call;
  if (kind == "raw") return BridgeKind::Raw;
  if (kind == "op") return BridgeKind::Op;
  if (kind == "listen") return BridgeKind::Listen;
  return std::nullopt;
}

const char* name_key(BridgeKind kind) {
  switch (kind) {
    case BridgeKind::Op: return "op";
    case BridgeKind::Listen: return "event";
    default: return "command";
  }
}

// The checked request, or the text of its refusal.
std::variant<std::string, BridgeRequest> take_request(const OJson& msg, OJson id, std::optional<std::string> body) {
  const OJson kind_value = msg.contains("kind") ? msg["kind"] : OJson();
  const std::optional<std::string> kind_text =
      kind_value.is_string() ? std::optional<std::string>(kind_value.get<std::string>()) : std::nullopt;
  const auto kind = kind_text ? kind_of(*kind_text) : std::nullopt;
  if (!kind) return std::string("bridge: unknown message kind ") + kind_value.dump();

  BridgeRequest req;
  req.id = std::move(id);
  req.kind = *kind;
  const auto name_it = msg.find(name_key(*kind));
  if (name_it == msg.end() || !name_it->is_string() || name_it->get_ref<const std::string&>().empty()) {
    switch (*kind) {
      case BridgeKind::Op: return std::string("shell operation: the operation name must be a non-empty string");
      case BridgeKind::Listen: return std::string("listen: the event name must be a non-empty string");
      default: return std::string("invoke: the command name must be a non-empty string");
    }
  }
  req.name = name_it->get<std::string>();
  const std::string subject = subject_of(kind_text, req.name);
  if (body && *kind != BridgeKind::Raw) return subject + ": only a raw call carries bytes";

  if (*kind == BridgeKind::Call || *kind == BridgeKind::Op) {
    const auto args = msg.find("args");
    if (args == msg.end() || args->is_null()) return req;
    if (!args->is_object()) {
      return subject + (*kind == BridgeKind::Op ? ": options must be an object" : ": arguments must be an object");
    }
    req.args = *args;
  } else if (*kind == BridgeKind::Raw) {
    if (!body) return subject + ": the raw body must be bytes";
    req.body = std::move(*body);
    const auto headers = msg.find("headers");
    if (headers != msg.end() && !headers->is_null()) {
      if (!headers->is_object()) return subject + ": the raw body's headers must be an object of strings";
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return subject + ": header `" + name + "` must be a string";
        req.headers[lower_ascii(name)] = value.get<std::string>();
      }
    }
  }
  return req;
}

}  // namespace

BridgeMessage read_bridge_message(std::string_view text, const std::string& token, std::optional<std::string> body,
                                  std::size_t max_bytes) {
  const std::size_t body_bytes = body ? body->size() : 0;
  const bool too_large = text.size() > max_bytes || body_bytes > max_bytes - text.size();
  const bool too_deep = !too_large && !json_depth_within(text);
  OJson msg;
  if (!too_large && !too_deep) msg = OJson::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool readable = !too_large && !too_deep && msg.is_object();

  // Who sent it: from the parsed message, or from a streaming look at its first members.
  Envelope env;
  if (readable) {
    if (msg.contains("id")) env.id = msg["id"];
    if (msg.contains("token") && msg["token"].is_string()) env.token = msg["token"].get<std::string>();
  } else {
    env = read_envelope(text);
  }
  // Only the page's own bridge numbers its calls and knows the token; nothing else is answered.
  if (!env.token || !same_token(*env.token, token)) return BridgeIgnored{};
  if (!env.id || !env.id->is_number_unsigned()) return BridgeIgnored{};
  OJson id = *env.id;

  if (!readable) {
    const std::string subject = subject_of(env.kind, env.name);
    if (too_large) {
      return BridgeRefusal{id, subject + ": the call is larger than " + std::to_string(max_bytes >> 20) + " MiB"};
    }
    if (too_deep) {
      return BridgeRefusal{id, subject + ": the call nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
    }
    // For example a lone UTF-16 surrogate, which the page's JSON text may carry as an escape.
    return BridgeRefusal{id, subject + ": the call is not valid JSON text (a lone UTF-16 surrogate in a string?)"};
  }
  auto taken = take_request(msg, std::move(id), std::move(body));
  if (auto* refusal = std::get_if<std::string>(&taken)) return BridgeRefusal{*env.id, std::move(*refusal)};
  return std::get<BridgeRequest>(std::move(taken));
}

}  // namespace tovra
