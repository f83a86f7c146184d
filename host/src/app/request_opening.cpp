#include "app/request_opening.h"

#include <cstddef>
#include <string>

#include "base/random_token.h"

namespace tovra {
namespace {

// A method is an HTTP token; the server answers only GET and HEAD, and refuses the others
// with the token present, so any token is let through here.
bool method_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

constexpr std::size_t kLongestMethod = 32;

}  // namespace

RequestOpening look_at_request_opening(std::string_view received, std::string_view token) {
  std::size_t at = 0;
  // Empty lines before the request line are allowed, and ignored.
  while (at < received.size() && (received[at] == '\r' || received[at] == '\n')) ++at;
  const std::size_t method_start = at;
  while (at < received.size() && method_char(received[at])) {
    if (at - method_start == kLongestMethod) return RequestOpening::Stranger;
    ++at;
  }
  if (at == received.size()) return RequestOpening::Undecided;
  if (at == method_start || received[at] != ' ') return RequestOpening::Stranger;
  ++at;

  const std::string expected = "/" + std::string(token) + "/";
  const std::string_view target = received.substr(at);
  if (!target.empty() && target.front() != '/') return RequestOpening::Stranger;
  // An address that ends before the token could have is a stranger's, whatever it says.
  if (target.substr(0, expected.size()).find_first_of(" \r\n") != std::string_view::npos) {
    return RequestOpening::Stranger;
  }
  // Nothing of the token is judged before all of it has come: an answer that differed after a
  // correct first digit would let another program guess the token one digit at a time.
  if (target.size() < expected.size()) return RequestOpening::Undecided;
  return same_token(std::string(target.substr(0, expected.size())), expected) ? RequestOpening::Token
                                                                             : RequestOpening::Stranger;
}

}  // namespace tovra
