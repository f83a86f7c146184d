/*
 * Checks a call's JSON arguments against a command's table of specs and stores them as typed
 * values for the command to read. take_named_args goes through the specs in order, fills in what
 * an optional argument may leave out, converts the rest and stops at the first failure with a
 * message. The accessors then read the stored map by key, so they depend on the table having
 * listed that key with a matching kind.
 */
#include "app/args.h"

#include <cerrno>

#include "store/os_error.h"

namespace tovra {
namespace {

// Completes the sentence "argument `x` must be ...". The switch has no default case, so a compiler
// can warn when a new kind is left out; the last return covers a value outside the enum.
const char* expected_of(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::OptText:
    case ArgKind::Path: return "a string";
    case ArgKind::PathList: return "an array of strings";
    case ArgKind::Boolean:
    case ArgKind::OptBoolean: return "a boolean";
    case ArgKind::Count:
    case ArgKind::OptCount: return "a non-negative integer";
    case ArgKind::OptNumber: return "a number";
    case ArgKind::TextList: return "an array of strings";
    case ArgKind::AnyJson:
    case ArgKind::OptJson: return "a JSON value";
    case ArgKind::JsonList: return "an array";
    case ArgKind::Channel: return "a channel";
  }
  return "a value";
}

// These kinds may be missing or null without an error. A kind left out here is required.
bool optional_kind(ArgKind kind) {
  return kind == ArgKind::OptText || kind == ArgKind::OptBoolean || kind == ArgKind::OptCount ||
         kind == ArgKind::OptNumber || kind == ArgKind::OptJson;
}

// A channel travels as {"__tovraChannel": id}.
std::optional<std::uint64_t> channel_id(const OJson& v) {
  // Exactly one key is accepted, so an object that merely contains the marker among other data is
  // not taken for a channel. An id of -1 or 3.0 is refused as well, not being an unsigned integer.
  if (!v.is_object() || v.size() != 1) return std::nullopt;
  auto it = v.find("__tovraChannel");
  if (it == v.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

using ChannelOpener = std::function<std::shared_ptr<Channel>(std::uint64_t)>;

// Converts one present, non-null value; nullopt when it has the wrong kind.
std::optional<ArgValue> convert(ArgKind kind, const OJson& v, const ChannelOpener& open_channel) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::OptText:
    case ArgKind::Path:
      if (v.is_string()) return ArgValue{v.get<std::string>()};
      return std::nullopt;
    case ArgKind::Boolean:
    case ArgKind::OptBoolean:
      if (v.is_boolean()) return ArgValue{v.get<bool>()};
      return std::nullopt;
    case ArgKind::Count:
    case ArgKind::OptCount:
      // JSON text keeps 3 and 3.0 apart; only a whole non-negative number is a count.
      if (v.is_number_unsigned()) return ArgValue{v.get<std::uint64_t>()};
      return std::nullopt;
    case ArgKind::OptNumber:
      // Integers pass too and are widened: 3 is stored as 3.0.
      if (v.is_number()) return ArgValue{v.get<double>()};
      return std::nullopt;
    case ArgKind::TextList:
    case ArgKind::PathList: {
      if (!v.is_array()) return std::nullopt;
      std::vector<std::string> out;
      out.reserve(v.size());
      for (const auto& item : v) {
        // One item of another kind refuses the whole list, while an empty array gives an empty
        // list.
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
      }
      return ArgValue{std::move(out)};
    }
    case ArgKind::JsonList: {
      if (!v.is_array()) return std::nullopt;
      return ArgValue{std::vector<OJson>(v.begin(), v.end())};
    }
    case ArgKind::AnyJson:
    case ArgKind::OptJson: return ArgValue{v};
    case ArgKind::Channel: {
      auto id = channel_id(v);
      // Without an opener no channel can be made, so even a well-formed id is refused and reported
      // as the wrong kind.
      if (!id || !open_channel) return std::nullopt;
      auto ch = open_channel(*id);
      if (!ch) return std::nullopt;
      return ArgValue{std::move(ch)};
    }
  }
  return std::nullopt;
}

// Throws when the key was never taken or holds another type. The reference points into the map, so
// it lasts no longer than the Args it came from.
template <typename T>
const T& get_or_throw(const std::map<std::string, ArgValue>& values, const std::string& key) {
  // The table guarantees each key a command reads was taken with its kind; a mismatch is a
  // programming error in the table.
  return std::get<T>(values.at(key));
}

// A path with a NUL would reach the system cut short at it, naming another file; refused in the
// form of the commands' own path failures.
std::optional<std::string> nul_path_refusal(const ArgValue& value) {
  auto refuse = [](const std::string& path) -> std::optional<std::string> {
    if (path.find('\0') == std::string::npos) return std::nullopt;
    return path + ": " + os_error_text(EINVAL);
  };
  // Handles both shapes a path argument can have, one string or a list; in a list the first bad
  // path gives the message.
  if (const auto* one = std::get_if<std::string>(&value)) return refuse(*one);
  if (const auto* many = std::get_if<std::vector<std::string>>(&value)) {
    for (const auto& path : *many) {
      if (auto refusal = refuse(path)) return refusal;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Args> take_args(const std::string& command, const std::vector<ArgSpec>& specs, const Call& call) {
  return take_named_args("command `" + command + "`", specs, call.args, call.open_channel);
}

Result<Args> take_named_args(const std::string& subject, const std::vector<ArgSpec>& specs, const OJson& given,
                             const ChannelOpener& open_channel) {
  Args args;
  const OJson empty = OJson::object();
  // Arguments that are not an object count as an empty one: optional arguments get their defaults
  // and the first required one is reported missing. Both choices are const lvalues, so nothing is
  // copied.
  const OJson& body = given.is_object() ? given : empty;
  for (const auto& spec : specs) {
    auto it = body.find(spec.key);
    const bool absent = it == body.end();
    const bool null = !absent && it->is_null();
    if (absent || null) {
      // For this kind null is a value in its own right, so {"v": null} is accepted where {} is a
      // missing argument.
      if (spec.kind == ArgKind::AnyJson && null) {
        args.values[spec.key] = OJson(nullptr);
        continue;
      }
      if (optional_kind(spec.kind)) {
        // What is stored decides how the argument reads later: a count gets the default from its
        // spec, optional JSON becomes a JSON null that json() can return, and the others hold an
        // empty state that the opt_ accessors turn into nullopt.
        if (spec.kind == ArgKind::OptCount) args.values[spec.key] = spec.default_count;
        else if (spec.kind == ArgKind::OptJson) args.values[spec.key] = OJson(nullptr);
        else args.values[spec.key] = std::monostate{};
        continue;
      }
      return fail(subject + ": missing required argument `" + spec.key + "`");
    }
    auto value = convert(spec.kind, *it, open_channel);
    if (!value) {
      return fail(subject + ": argument `" + spec.key + "` must be " + expected_of(spec.kind));
    }
    // Conversion treats a path like any other string, so the check for NUL happens here and plain
    // text may still contain one. This message starts with the path and leaves out the subject.
    if (spec.kind == ArgKind::Path || spec.kind == ArgKind::PathList) {
      if (auto refusal = nul_path_refusal(*value)) return fail(*refusal);
    }
    args.values[spec.key] = std::move(*value);
  }
  return args;
}

const std::string& Args::text(const std::string& key) const { return get_or_throw<std::string>(values, key); }

// An argument left out reads as nullopt, but a key the table never listed still throws from at().
std::optional<std::string> Args::opt_text(const std::string& key) const {
  const auto& v = values.at(key);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

bool Args::boolean(const std::string& key) const { return get_or_throw<bool>(values, key); }

std::optional<bool> Args::opt_boolean(const std::string& key) const {
  const auto& v = values.at(key);
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}

std::uint64_t Args::count(const std::string& key) const { return get_or_throw<std::uint64_t>(values, key); }

std::optional<double> Args::opt_number(const std::string& key) const {
  const auto& v = values.at(key);
  if (auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

const std::vector<std::string>& Args::texts(const std::string& key) const {
  return get_or_throw<std::vector<std::string>>(values, key);
}

const OJson& Args::json(const std::string& key) const { return get_or_throw<OJson>(values, key); }

const std::vector<OJson>& Args::json_list(const std::string& key) const {
  return get_or_throw<std::vector<OJson>>(values, key);
}

// Returns a shared pointer by value, so a command can keep the channel after the Args are gone.
std::shared_ptr<Channel> Args::channel(const std::string& key) const {
  return get_or_throw<std::shared_ptr<Channel>>(values, key);
}

}  // namespace tovra
