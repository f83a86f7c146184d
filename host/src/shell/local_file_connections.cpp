#include "shell/local_file_connections.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "app/request_opening.h"
#include "shell/local_file_request.h"

namespace tovra {
namespace {

// After a failed accept (the process out of descriptors, say) the listening socket stays
// readable; waiting a moment keeps the server's thread from spinning on it.
constexpr guint kAcceptPauseMs = 250;
// Connections taken per wake-up, so a flood cannot hold up the answers on the same thread.
constexpr int kAcceptBurst = 64;
// Connections the kernel completes before they are accepted. While another program floods the
// port, a full queue makes the kernel drop the page's own connection attempt, which the engine
// then repeats only after a second; a deep queue lets it wait its turn among the flood instead
// (each costs a few bytes of kernel memory until it is accepted and, past the cap, ended).
constexpr int kListenBacklog = 4096;
// Enough of a connection's first bytes to see its method and the token.
constexpr std::size_t kFirstLook = 64;
// What a refused connection may have sent that is read before the refusal is written: closing
// a socket with bytes unread resets it, and the client would lose the answer.
constexpr std::size_t kRefusedDrain = 16 * 1024;

struct Connection {
  GSocket* socket = nullptr;  // owned by the connection, which libsoup holds
  guint16 remote_port = 0;
  gint64 last_activity = 0;  // monotonic microseconds
  int answering = 0;         // requests between their headers and the end of their answer
  bool authorised = false;   // has carried a request with the address's token
  bool closing = false;
};

const char* const kConnectionKey = "tovra-connection";
const char* const kAnsweringKey = "tovra-answering";

}  // namespace

struct ServerConnections::State {
  SoupServer* server = nullptr;
  ConnectionLimits limits;
  std::string token;
  GMainContext* context = nullptr;
  GSocket* listener = nullptr;
  unsigned port = 0;
  GSource* accept_source = nullptr;
  GSource* resume_source = nullptr;
  GSource* sweep_source = nullptr;
  // Keyed by the GSocketConnection; an entry goes when libsoup lets the connection go.
  std::map<GObject*, Connection> connections;
  std::unordered_map<guint16, GObject*> by_port;  // loopback clients differ only by their port
  std::set<GObject*> messages;                    // messages that carry our signal handlers

  void watch_listener();
  void pause_accepting();
  void take(int fd);
  void admit(GSocket* client);
  Connection* by_message(SoupServerMessage* msg);
  void close(Connection& c);
  void sweep();
  unsigned open_count() const;
  Connection* victim();
};

namespace {

using State = ServerConnections::State;

gint64 now() { return g_get_monotonic_time(); }

gint64 microseconds(std::chrono::milliseconds ms) { return static_cast<gint64>(ms.count()) * 1000; }

// Only answers that prove the token count: a refused request does not.
bool answer_was_authorised(guint status) {
  return status == SOUP_STATUS_OK || status == SOUP_STATUS_PARTIAL_CONTENT ||
         status == SOUP_STATUS_NOT_FOUND || status == SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE;
}

void on_connection_gone(gpointer data, GObject* gone) {
  auto* state = static_cast<State*>(data);
  auto it = state->connections.find(gone);
  if (it == state->connections.end()) return;
  auto port = state->by_port.find(it->second.remote_port);
  if (port != state->by_port.end() && port->second == gone) state->by_port.erase(port);
  state->connections.erase(it);
}

void on_message_gone(gpointer data, GObject* gone) { static_cast<State*>(data)->messages.erase(gone); }

void on_got_headers(SoupServerMessage* msg, gpointer data) {
  Connection* c = static_cast<State*>(data)->by_message(msg);
  if (!c || g_object_get_data(G_OBJECT(msg), kAnsweringKey)) return;
  g_object_set_data(G_OBJECT(msg), kAnsweringKey, GINT_TO_POINTER(1));
  ++c->answering;
  c->last_activity = now();
}

void on_progress(SoupServerMessage* msg, gpointer data) {
  if (Connection* c = static_cast<State*>(data)->by_message(msg)) c->last_activity = now();
}

void on_finished(SoupServerMessage* msg, gpointer data) {
  Connection* c = static_cast<State*>(data)->by_message(msg);
  if (!c) return;
  if (g_object_steal_data(G_OBJECT(msg), kAnsweringKey)) --c->answering;
  c->authorised = c->authorised || answer_was_authorised(soup_server_message_get_status(msg));
  c->last_activity = now();
}

// libsoup starts a message as soon as a connection may carry a request, before any byte of it
// has come; its headers mark the start of real work.
void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* state = static_cast<State*>(data);
  GSocketAddress* remote = soup_server_message_get_remote_address(msg);
  if (!remote || !G_IS_INET_SOCKET_ADDRESS(remote)) return;
  auto it = state->by_port.find(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote)));
  if (it == state->by_port.end()) return;
  g_object_set_data(G_OBJECT(msg), kConnectionKey, it->second);
  state->messages.insert(G_OBJECT(msg));
  g_object_weak_ref(G_OBJECT(msg), on_message_gone, state);
  g_signal_connect(msg, "got-headers", G_CALLBACK(on_got_headers), state);
  g_signal_connect(msg, "wrote-headers", G_CALLBACK(on_progress), state);
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_progress), state);
  g_signal_connect(msg, "finished", G_CALLBACK(on_finished), state);
}

// Accepted as a bare descriptor: a connection ended at once costs no object.
gboolean on_incoming(GSocket* listener, GIOCondition, gpointer data) {
  auto* state = static_cast<State*>(data);
  for (int i = 0; i < kAcceptBurst; ++i) {
    const int fd = accept4(g_socket_get_fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      state->take(fd);
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
    if (errno == EINTR || errno == ECONNABORTED) continue;
    state->pause_accepting();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_sweep(gpointer data) {
  static_cast<State*>(data)->sweep();
  return G_SOURCE_CONTINUE;
}

GSource* attach(GSource* source, GMainContext* context) {
  g_source_attach(source, context);
  return source;
}

void destroy(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

GSocket* listen_on_loopback(GError** error) {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
  if (!socket) return nullptr;
  g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, 0);
  g_socket_set_listen_backlog(socket, kListenBacklog);
  if (!g_socket_bind(socket, address, FALSE, error) || !g_socket_listen(socket, error)) {
    g_object_unref(socket);
    return nullptr;
  }
  g_socket_set_blocking(socket, FALSE);
  return socket;
}

// libsoup keeps a connection open for the next request only while the server has a listener of
// its own; without one every answer would end its connection. It gets one that can never accept:
// a listening socket shut down at once. Its watch sees the shutdown, fails to accept and stops.
bool give_server_a_closed_listener(SoupServer* server, GError** error) {
  g_autoptr(GSocket) socket = listen_on_loopback(error);
  if (!socket || !soup_server_listen_socket(server, socket, SoupServerListenOptions(0), error)) {
    return false;
  }
  return g_socket_shutdown(socket, TRUE, TRUE, error);
}

// The kernel hands over a connection only once its first bytes have come, or once it has been
// silent for about the idle limit (it completes the handshake then). Connections that never send
// anything, however many another program opens, wait in the kernel without a descriptor and
// without waking the server, and the page's own connections, which send their request at once,
// are never queued behind them.
void defer_silent_connections(GSocket* listener, std::chrono::milliseconds idle) {
  const int seconds = static_cast<int>(std::max<long long>(1, idle.count() / 1000));
  g_socket_set_option(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, seconds, nullptr);
}

// A stranger's request is answered and its connection ended without anything made for it.
void refuse_at_once(int fd) {
  char drained[4096];
  for (std::size_t read = 0; read < kRefusedDrain;) {
    const ssize_t n = recv(fd, drained, sizeof drained, MSG_DONTWAIT);
    if (n <= 0) break;
    read += static_cast<std::size_t>(n);
  }
  const std::string& answer = answer_without_token();
  [[maybe_unused]] const ssize_t sent = send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

unsigned local_port(GSocket* socket) {
  g_autoptr(GSocketAddress) address = g_socket_get_local_address(socket, nullptr);
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return 0;
  return g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address));
}

}  // namespace

void State::watch_listener() {
  accept_source = attach(g_socket_create_source(listener, G_IO_IN, nullptr), context);
  g_source_set_callback(accept_source, reinterpret_cast<GSourceFunc>(on_incoming), this, nullptr);
}

void State::pause_accepting() {
  // Called from the accept source's own callback, which removes it by returning.
  g_source_unref(accept_source);
  accept_source = nullptr;
  resume_source = attach(g_timeout_source_new(kAcceptPauseMs), context);
  g_source_set_callback(
      resume_source,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<State*>(data);
        g_source_unref(state->resume_source);
        state->resume_source = nullptr;
        state->watch_listener();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

unsigned State::open_count() const {
  unsigned n = 0;
  for (const auto& [key, c] : connections) n += c.closing ? 0 : 1;
  return n;
}

// An idle connection that never proved the token goes first, then the one idle the longest;
// a connection in the middle of an answer is never cut for a newcomer.
Connection* State::victim() {
  Connection* best = nullptr;
  for (auto& [key, c] : connections) {
    if (c.closing || c.answering > 0) continue;
    if (!best || (best->authorised && !c.authorised) ||
        (best->authorised == c.authorised && c.last_activity < best->last_activity)) {
      best = &c;
    }
  }
  return best;
}

// A shut socket ends libsoup's pending read or write at once; libsoup then closes it and lets
// the connection go, which removes the entry.
void State::close(Connection& c) {
  c.closing = true;
  g_socket_shutdown(c.socket, TRUE, TRUE, nullptr);
}

// A connection that still has sent nothing has been silent all through the kernel's wait: it is
// ended before it costs anything more, as is one whose first bytes cannot carry the token.
void State::take(int fd) {
  char first[kFirstLook];
  const ssize_t n = recv(fd, first, sizeof first, MSG_PEEK | MSG_DONTWAIT);
  if (n <= 0) {
    ::close(fd);
    return;
  }
  const std::string_view received(first, static_cast<std::size_t>(n));
  if (look_at_request_opening(received, token) == RequestOpening::Stranger) {
    refuse_at_once(fd);
    return;
  }
  GSocket* client = g_socket_new_from_fd(fd, nullptr);
  if (!client) {
    ::close(fd);
    return;
  }
  admit(client);
  g_object_unref(client);
}

void State::admit(GSocket* client) {
  if (open_count() >= limits.max_connections) {
    Connection* old = victim();
    if (!old) {
      g_socket_close(client, nullptr);
      return;
    }
    close(*old);
  }
  g_autoptr(GSocketAddress) local = g_socket_get_local_address(client, nullptr);
  g_autoptr(GSocketAddress) remote = g_socket_get_remote_address(client, nullptr);
  if (!remote || !G_IS_INET_SOCKET_ADDRESS(remote)) {
    g_socket_close(client, nullptr);
    return;
  }
  GSocketConnection* stream = g_socket_connection_factory_create_connection(client);
  Connection c;
  c.socket = client;
  c.remote_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote));
  c.last_activity = now();
  // Recorded first: libsoup starts the connection's first message inside the accept call.
  connections[G_OBJECT(stream)] = c;
  by_port[c.remote_port] = G_OBJECT(stream);
  g_object_weak_ref(G_OBJECT(stream), on_connection_gone, this);
  if (!soup_server_accept_iostream(server, G_IO_STREAM(stream), local, remote, nullptr)) {
    g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
  }
  g_object_unref(stream);  // libsoup holds it for as long as the connection lasts
}

Connection* State::by_message(SoupServerMessage* msg) {
  auto it = connections.find(static_cast<GObject*>(g_object_get_data(G_OBJECT(msg), kConnectionKey)));
  return it == connections.end() ? nullptr : &it->second;
}

void State::sweep() {
  const gint64 t = now();
  for (auto& [key, c] : connections) {
    if (c.closing) continue;
    const gint64 allowed = microseconds(c.answering > 0 ? limits.stalled : limits.idle);
    if (t - c.last_activity > allowed) close(c);
  }
}

std::unique_ptr<ServerConnections> ServerConnections::listen(SoupServer* server,
                                                             const ConnectionLimits& limits,
                                                             std::string token, GError** error) {
  auto state = std::make_unique<State>();
  state->listener = listen_on_loopback(error);
  if (!state->listener) return nullptr;
  defer_silent_connections(state->listener, limits.idle);
  if (!give_server_a_closed_listener(server, error)) {
    g_object_unref(state->listener);
    return nullptr;
  }
  state->server = server;
  state->limits = limits;
  state->token = std::move(token);
  state->context = g_main_context_ref_thread_default();
  state->port = local_port(state->listener);
  g_signal_connect(server, "request-started", G_CALLBACK(on_request_started), state.get());
  state->watch_listener();
  // Often enough that a connection never outlives its limit by more than a quarter of it.
  const auto shortest = std::min(limits.idle, limits.stalled);
  const guint every = static_cast<guint>(std::clamp<long long>(shortest.count() / 4, 10, 1000));
  state->sweep_source = attach(g_timeout_source_new(every), state->context);
  g_source_set_callback(state->sweep_source, on_sweep, state.get(), nullptr);
  return std::unique_ptr<ServerConnections>(new ServerConnections(std::move(state)));
}

ServerConnections::ServerConnections(std::unique_ptr<State> state) : state_(std::move(state)) {}

ServerConnections::~ServerConnections() {
  State& s = *state_;
  destroy(s.accept_source);
  destroy(s.resume_source);
  destroy(s.sweep_source);
  g_signal_handlers_disconnect_by_data(s.server, &s);
  for (GObject* msg : s.messages) {
    g_signal_handlers_disconnect_by_data(msg, &s);
    g_object_weak_unref(msg, on_message_gone, &s);
  }
  for (const auto& [stream, c] : s.connections) g_object_weak_unref(stream, on_connection_gone, &s);
  g_socket_close(s.listener, nullptr);
  g_object_unref(s.listener);
  g_main_context_unref(s.context);
}

unsigned ServerConnections::port() const { return state_->port; }

}  // namespace tovra
