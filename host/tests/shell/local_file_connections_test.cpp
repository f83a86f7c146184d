// The local-file server against other programs on the machine: connections that never send a
// request, send half of one, send one without the token, or stop reading an answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_http.h"
#include "open_descriptors.h"
#include "shell/local_file_server.h"
#include "store/file_write.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_http::connect_loopback;
using testing_http::send_all;
using testing_fds::open_descriptors;
using testing_fds::open_descriptors_on;

constexpr const char* kPageOrigin = "tovra://localhost";



template <typename Pred>
bool soon(Pred pred, std::chrono::milliseconds within = 3000ms) {
  const auto until = Clock::now() + within;
  while (Clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// Whether the server has ended the connection: what it sent is read and the end follows.
bool closed_by_server(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  const auto until = Clock::now() + wait;
  char buffer[65536];
  while (Clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
  return false;
}

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/tovra-conn-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Server {
  explicit Server(ConnectionLimits limits = {}) : server(LocalFileServer::start(kPageOrigin, limits)) {}
  unsigned port() const {
    const std::string origin = server->origin();
    return static_cast<unsigned>(std::stoul(origin.substr(origin.rfind(':') + 1)));
  }
  std::string target(const fs::path& path) const {
    return server->url_for(path.string()).substr(server->origin().size());
  }
  std::string request(const fs::path& path, bool close = false) const {
    return "GET " + target(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
           (close ? "\r\nConnection: close" : "") + "\r\n\r\n";
  }
  std::string strangers_request() const {
    return "GET /0123456789abcdef0123456789abcdef/etc/hostname HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(port()) + "\r\n\r\n";
  }
  std::unique_ptr<LocalFileServer> server;
};

// The process's own limit, lowered for the test as a default desktop session sets it.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0 && lowered.rlim_cur == soft;
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// 700 connections from another program against a limit of 1,024 descriptors: unchecked, the
// server would take one descriptor for each and run the process out; then neither the page's
// images nor a save would work.
TEST(LocalFileConnections, AFloodOfIdleAndStrangeConnectionsNeitherStopsTheServerNorASave) {
  DescriptorLimit limit(1024);
  ASSERT_TRUE(limit.ok());
  Folder folder;
  const fs::path picture = folder.write("picture.png", std::string(5000, 'p'));
  const std::string doc = folder.write("notes.md", "# before\n").string();
  Server s;
  ASSERT_NE(s.server, nullptr);
  const int before = open_descriptors();

  constexpr int kClients = 700;
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    const int fd = connect_loopback(s.port());
    ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
    clients.push_back(fd);
    if (i % 4 == 1) send_all(fd, "GET /x HTTP/1.1\r\nHo");  // half a request
    if (i % 4 == 2) send_all(fd, s.strangers_request());    // no token
  }
  // The server holds a bounded share: the clients' own descriptors are most of what is open.
  EXPECT_TRUE(soon([&] { return open_descriptors() <= before + kClients + 128 + 8; }))
      << open_descriptors() - before - kClients << " descriptors beside the clients'";

  for (int round = 0; round < 3; ++round) {
    const testing_http::Response r = testing_http::fetch(s.port(), {"GET", s.target(picture), {}, {}});
    EXPECT_EQ(r.status, 200) << "round " << round;
    EXPECT_EQ(r.body.size(), 5000u) << "round " << round;
  }
  const Status saved = write_file_atomic(doc, "# after\n");
  EXPECT_TRUE(saved) << saved.error();

  // A stranger's request is refused and its connection ended at once, not left to idle.
  for (int i = 2; i < 40; i += 4) EXPECT_TRUE(closed_by_server(clients[i], 1000ms)) << i;

  for (int fd : clients) ::close(fd);
  EXPECT_TRUE(soon([&] { return open_descriptors() <= before; }))
      << open_descriptors() - before << " descriptors more than before the flood";
}

TEST(LocalFileConnections, ConnectionsThatServeNothingAreClosedPromptly) {
  Folder folder;
  const fs::path picture = folder.write("picture.png", std::string(5000, 'p'));
  const fs::path movie = folder.write("movie.mp4", std::string(64 << 20, 'm'));
  ConnectionLimits limits;
  limits.idle = 400ms;
  limits.stalled = 2000ms;
  Server s(limits);
  ASSERT_NE(s.server, nullptr);

  const struct {
    const char* name;
    std::string sent;
    std::chrono::milliseconds open_at_least;  // 0: may close at once
    std::chrono::milliseconds closed_within;  // after that
  } cases[] = {
      {"a stranger's request", s.strangers_request(), 0ms, 300ms},
      {"silent from the start", "", 300ms, 900ms},
      {"half a request, then nothing", "GET " + s.target(picture) + " HTTP/1.1\r\nHost: 1", 300ms,
       900ms},
      {"idle after an answer", s.request(picture), 300ms, 900ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = connect_loopback(s.port());
    ASSERT_GE(fd, 0);
    if (!c.sent.empty()) {
      ASSERT_TRUE(send_all(fd, c.sent));
    }
    if (c.open_at_least > 0ms) {
      EXPECT_FALSE(closed_by_server(fd, c.open_at_least));
    }
    EXPECT_TRUE(closed_by_server(fd, c.closed_within));
    ::close(fd);
  }

  // A client that stops reading an answer keeps it for the longer stall limit, then loses it.
  const int fd = connect_loopback(s.port());
  ASSERT_GE(fd, 0);
  int small_buffer = 64 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
  ASSERT_TRUE(send_all(fd, s.request(movie, true)));
  ASSERT_TRUE(soon([&] { return open_descriptors_on(movie) == 1; }));
  std::this_thread::sleep_for(1000ms);  // past the idle limit: an answer under way is not idle
  EXPECT_EQ(open_descriptors_on(movie), 1);
  EXPECT_TRUE(soon([&] { return open_descriptors_on(movie) == 0; }, 3000ms));
  ::close(fd);
}

// Connections that never send a byte stay with the kernel: however many there are, the server
// holds no descriptor for them, the page's requests go straight through, and each is still ended
// once it has been silent for about the idle limit.
TEST(LocalFileConnections, SilentConnectionsCostTheServerNothingAndStillEnd) {
  Folder folder;
  const fs::path picture = folder.write("picture.png", std::string(5000, 'p'));
  ConnectionLimits limits;
  limits.idle = 1000ms;
  Server s(limits);
  ASSERT_NE(s.server, nullptr);
  const int before = open_descriptors();

  constexpr int kSilent = 500;
  std::vector<int> silent;
  for (int i = 0; i < kSilent; ++i) {
    silent.push_back(connect_loopback(s.port()));
    ASSERT_GE(silent.back(), 0) << i;
  }
  for (int round = 0; round < 3; ++round) {
    const testing_http::Response r = testing_http::fetch(s.port(), {"GET", s.target(picture), {}, {}});
    EXPECT_EQ(r.status, 200) << "round " << round;
  }
  EXPECT_LE(open_descriptors(), before + kSilent + 2) << "descriptors beside the clients'";

  int ended = 0;
  for (int fd : silent) ended += closed_by_server(fd, 4000ms) ? 1 : 0;
  EXPECT_EQ(ended, kSilent);
  for (int fd : silent) ::close(fd);
}

// At the cap, a newcomer displaces the connection that has proved least: an idle stranger goes
// before the page's own connection, which stays usable.
TEST(LocalFileConnections, AtTheCapStrangersMakeWayBeforeThePage) {
  Folder folder;
  const fs::path picture = folder.write("picture.png", "bytes");
  ConnectionLimits limits;
  limits.max_connections = 8;
  limits.idle = 30s;
  Server s(limits);
  ASSERT_NE(s.server, nullptr);

  const int page = connect_loopback(s.port());
  ASSERT_GE(page, 0);
  ASSERT_TRUE(send_all(page, s.request(picture)));
  ASSERT_EQ(testing_http::read_one(page).status, 200);

  // Each sends the start of a request, so the kernel hands it over at once, and stops before the
  // token could have come, so it cannot be refused for its address.
  std::vector<int> strangers;
  for (int i = 0; i < 20; ++i) {
    strangers.push_back(connect_loopback(s.port()));
    ASSERT_GE(strangers.back(), 0);
    ASSERT_TRUE(send_all(strangers.back(), "GET /"));
  }
  int closed = 0;
  for (int fd : strangers) closed += closed_by_server(fd, 200ms) ? 1 : 0;
  EXPECT_EQ(closed, 20 - 7);  // seven strangers beside the page fill the cap of eight
  for (std::size_t i = 0; i < 13; ++i) EXPECT_TRUE(closed_by_server(strangers[i], 1ms)) << i;

  ASSERT_TRUE(send_all(page, s.request(picture)));
  const testing_http::Response again = testing_http::read_one(page);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "bytes");
  for (int fd : strangers) ::close(fd);
  ::close(page);
}

}  // namespace
}  // namespace tovra
