#include "shell/local_file_server.h"

#include "base/random_token.h"

#include <libsoup/soup.h>

#include <future>
#include <thread>

#include "shell/local_file_request.h"

namespace tovra {

struct LocalFileServer::State {
  LocalFileAccess access;
  ConnectionLimits limits;
  std::string origin;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  ~State() {
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
  }
};

namespace {

void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  answer_local_file_request(msg, path, *static_cast<const LocalFileAccess*>(data));
}

// The server's whole life on its own thread: its sockets and every response belong to this
// context, so a slow client or a large file never holds up the UI thread.
void serve(LocalFileServer::State* state, std::promise<unsigned> listening) {
  g_main_context_push_thread_default(state->context);
  SoupServer* server = soup_server_new("server-header", nullptr, nullptr);
  soup_server_add_handler(server, nullptr, on_request, &state->access, nullptr);
  g_autoptr(GError) error = nullptr;
  auto connections = ServerConnections::listen(server, state->limits, state->access.token, &error);
  if (!connections) g_warning("the local-file server cannot listen: %s", error->message);
  const unsigned port = connections ? connections->port() : 0;
  // Set before the loop runs, so that no request is checked against an empty host.
  state->access.host = "127.0.0.1:" + std::to_string(port);
  state->origin = "http://" + state->access.host;
  listening.set_value(port);
  if (port != 0) g_main_loop_run(state->loop);

  connections.reset();
  soup_server_disconnect(server);
  g_object_unref(server);
  // Lets the closed connections release their messages, and with them the open files.
  while (g_main_context_iteration(state->context, FALSE)) {
  }
  g_main_context_pop_thread_default(state->context);
}

// Unreserved characters pass; everything else, including non-ASCII bytes, is escaped, and "/"
// stays the separator of the segments.
std::string encode_path(const std::string& path) {
  g_autofree char* encoded = g_uri_escape_string(path.c_str(), "/", FALSE);
  return encoded;
}

}  // namespace

std::unique_ptr<LocalFileServer> LocalFileServer::start(std::string page_origin,
                                                       ConnectionLimits limits) {
  auto state = std::make_unique<State>();
  state->limits = limits;
  state->access.token = random_token();
  if (state->access.token.empty()) return nullptr;
  state->access.page_origin = std::move(page_origin);
  state->context = g_main_context_new();
  state->loop = g_main_loop_new(state->context, FALSE);

  std::promise<unsigned> listening;
  std::future<unsigned> port = listening.get_future();
  state->thread = std::thread(serve, state.get(), std::move(listening));
  if (port.get() == 0) {
    state->thread.join();
    return nullptr;
  }
  return std::unique_ptr<LocalFileServer>(new LocalFileServer(std::move(state)));
}

LocalFileServer::LocalFileServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

LocalFileServer::~LocalFileServer() {
  // A source rather than g_main_loop_quit: a quit sent before the loop runs would be lost.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  state_->thread.join();
}

std::string LocalFileServer::origin() const { return state_->origin; }

std::string LocalFileServer::url_prefix() const {
  return state_->origin + "/" + state_->access.token + "/";
}

std::string LocalFileServer::url_for(const std::string& absolute_path) const {
  return url_prefix() + encode_path(absolute_path);
}

}  // namespace tovra
