#pragma once
// The connections of the local-file server, accepted by a loop of its own rather than libsoup's,
// so that their number stays capped and none stays open longer than it serves the page. Any
// program on the machine can connect to a loopback port, with or without the address's token;
// left alone, idle connections pile up until the process runs out of descriptors, and then
// saving a document fails as well.
#include <libsoup/soup.h>

#include <chrono>
#include <memory>
#include <string>

namespace tovra {

struct ConnectionLimits {
  // Far below the descriptor limit: the web view and its media player use a handful.
  unsigned max_connections = 128;
  // Between answers, and for a request's headers to arrive once a connection is open.
  std::chrono::milliseconds idle{5000};
  // An answer whose client has taken none of its bytes for this long.
  std::chrono::milliseconds stalled{30000};
};

class ServerConnections {
 public:
  // Listens on 127.0.0.1 at an ephemeral port and hands every connection it keeps to server;
  // one whose first request line cannot carry token (the first segment of every address) is
  // refused before libsoup sees it. Everything runs on the calling thread's default main
  // context. nullptr when it cannot listen.
  static std::unique_ptr<ServerConnections> listen(SoupServer* server, const ConnectionLimits& limits,
                                                   std::string token, GError** error);
  // Stops accepting and forgets the connections; the server still owns and closes them.
  ~ServerConnections();
  ServerConnections(const ServerConnections&) = delete;
  ServerConnections& operator=(const ServerConnections&) = delete;

  unsigned port() const;

  struct State;

 private:
  explicit ServerConnections(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tovra
