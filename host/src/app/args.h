#pragma once
// Declarative argument taking: the command table names each argument's key and kind, and the
// dispatcher converts the page's JSON into typed values before the command body runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/call.h"
#include "base/json.h"
#include "base/result.h"

namespace tovra {

enum class ArgKind {
  Text,
  OptText,
  Path,      // a text that names a file: refused when it holds a NUL, which the system cannot see
  PathList,  // a list of such texts
  Boolean,
  OptBoolean,
  Count,
  OptCount,  // with a default
  OptNumber,
  TextList,
  AnyJson,
  OptJson,
  JsonList,
  Channel,
};

struct ArgSpec {
  const char* key;
  ArgKind kind;
  std::uint64_t default_count = 0;  // for OptCount
};

using ArgValue = std::variant<std::monostate, std::string, bool, std::uint64_t, double,
                              std::vector<std::string>, OJson, std::vector<OJson>,
                              std::shared_ptr<Channel>>;

class Args {
 public:
  const std::string& text(const std::string& key) const;
  std::optional<std::string> opt_text(const std::string& key) const;
  bool boolean(const std::string& key) const;
  std::optional<bool> opt_boolean(const std::string& key) const;
  std::uint64_t count(const std::string& key) const;  // also OptCount, with its default applied
  std::optional<double> opt_number(const std::string& key) const;
  const std::vector<std::string>& texts(const std::string& key) const;
  const OJson& json(const std::string& key) const;  // AnyJson and OptJson (null when absent)
  const std::vector<OJson>& json_list(const std::string& key) const;
  std::shared_ptr<Channel> channel(const std::string& key) const;

  std::map<std::string, ArgValue> values;
};

// Converts the call's arguments by the specs; the failure names the argument and the command.
Result<Args> take_args(const std::string& command, const std::vector<ArgSpec>& specs, const Call& call);
// The same for any named arguments; `subject` names what was called ("operation `dialog.open`").
Result<Args> take_named_args(const std::string& subject, const std::vector<ArgSpec>& specs, const OJson& body,
                             const std::function<std::shared_ptr<Channel>(std::uint64_t)>& open_channel = {});

}  // namespace tovra
