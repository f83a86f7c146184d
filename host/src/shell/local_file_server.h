#pragma once
// The loopback HTTP server through which the page's web view loads the user's local files
// (images, media, PDF and HTML). The web view's media player cannot read from a custom scheme,
// so the files are offered over http://127.0.0.1 instead. Every address carries a random
// per-process token and the server checks the Host header, so neither another user's program
// nor a web page reached through a rebound host name can read files through it.
#include <memory>
#include <string>

#include "shell/local_file_connections.h"

namespace tovra {

class LocalFileServer {
 public:
  // Listens on an ephemeral loopback port, on a thread of its own; nullptr when it cannot listen.
  // page_origin is the only origin allowed to read answers from script.
  static std::unique_ptr<LocalFileServer> start(std::string page_origin,
                                                ConnectionLimits limits = {});
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  std::string origin() const;      // "http://127.0.0.1:PORT"
  std::string url_prefix() const;  // origin + "/" + token + "/"
  // The prefix followed by the path, each segment percent-encoded. A path that is not absolute
  // gives an address that the server refuses.
  std::string url_for(const std::string& absolute_path) const;

  struct State;

 private:
  explicit LocalFileServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tovra
