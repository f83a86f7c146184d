#pragma once
// One call of the page as the bridge hands it to the dispatcher.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"

namespace tovra {

// A page-made channel: messages are delivered in order, before the call's answer.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const OJson& message) = 0;  // any thread
};

// Answers one call exactly once; any thread. Later answers are ignored.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const OJson& value) = 0;
  virtual void reject(const std::string& message) = 0;
};

struct RawBody {
  std::string bytes;
  std::map<std::string, std::string> headers;  // names lower-cased
};

struct Call {
  std::string command;
  OJson args = OJson::object();       // named arguments, when the body is not raw
  std::optional<RawBody> raw;         // the raw-byte body of an image upload
  std::string window_label;           // the calling window
  std::shared_ptr<Responder> responder;
  // Makes the channel the page created with this id (an argument of kind channel refers to it).
  std::function<std::shared_ptr<Channel>(std::uint64_t id)> open_channel;
};

}  // namespace tovra
