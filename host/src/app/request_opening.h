#pragma once
// What the first bytes of a new connection to the local-file server say about it, before
// libsoup or anything else spends work on it: every address the page uses starts with the
// process's token, so a request line that cannot reach it is a stranger's.
#include <string_view>

namespace tovra {

enum class RequestOpening {
  Token,      // "METHOD /TOKEN/" has come
  Undecided,  // what has come could still be the start of that
  Stranger,   // it cannot be: another program's request, or no HTTP at all
};

// received: the bytes the connection has sent so far; token: without slashes.
RequestOpening look_at_request_opening(std::string_view received, std::string_view token);

}  // namespace tovra
