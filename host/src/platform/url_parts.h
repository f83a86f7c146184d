#pragma once
// The pieces of an address as the system's URI parser reads them, for checks that must agree with
// what the browser or mail program that finally gets the address will see.
#include <optional>
#include <string>
#include <string_view>

namespace tovra::platform {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // empty when the address names none
  bool has_user = false;      // a non-empty user name before the host
  bool has_password = false;  // a ":" and password after the user name
};

// Nothing when the text is not an absolute address.
std::optional<UrlParts> parse_url_parts(std::string_view url);

}  // namespace tovra::platform
