#pragma once
// A deliberately plain HTTP/1.1 client over a POSIX socket, so that tests control every byte of
// the request (the Host header, odd methods) and see every byte of the answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

namespace tovra::testing_http {

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool timed_out = false;
  // The lookup is exact, so name must be given in lower case. An absent header and an empty one
  // both give an empty string.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Gives a connected descriptor that the caller must close, or -1. The receive timeout set here is
// what later ends a recv that gets no data.
inline int connect_loopback(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{5, 0};  // a server that hangs fails the test instead of the test run
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
    // closed into an error return; otherwise SIGPIPE would end the test process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the server closes the connection (the request asks it to).
inline std::string read_to_end(int fd, bool* timed_out) {
  std::string data;
  char buffer[65536];
  while (true) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      data.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // The flag is only ever set, so the caller starts it at false. Bytes received before a timeout
    // are still returned.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) *timed_out = true;
    return data;
  }
}

inline Response parse(const std::string& raw) {
  Response response;
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return response;
  const std::string head = raw.substr(0, end);
  response.body = raw.substr(end + 4);
  std::size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  const std::size_t space = status_line.find(' ');
  // In "HTTP/1.1 404 Not Found" the first space is at 8, so the three characters from 9 give 404.
  if (space != std::string::npos) response.status = std::stoi(status_line.substr(space + 1, 3));
  // line_end stands on the break before the next header. The last header has no break after it, so
  // it runs to the end of head and npos stops the loop.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') ++value;
    // A repeated header keeps its last value.
    response.headers[lower(line.substr(0, colon))] = line.substr(value);
  }
  return response;
}

// Reads one answer on a connection that stays open: its headers, then Content-Length bytes.
inline Response read_one(int fd) {
  std::string data;
  char buffer[65536];
  std::size_t body_start = std::string::npos;
  std::size_t want = 0;
  while (true) {
    if (body_start == std::string::npos) {
      const std::size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        body_start = end + 4;
        const Response head = parse(data.substr(0, body_start));
        // The leading "0" makes a missing header read as 0; "12" becomes "012", which is still
        // decimal 12.
        want = static_cast<std::size_t>(std::stoull("0" + head.header("content-length")));
      }
    }
    if (body_start != std::string::npos && data.size() >= body_start + want) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A close, error or timeout ends the wait early, and whatever arrived is parsed without
    // setting timed_out.
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return parse(data);
}

struct Request {
  std::string method = "GET";
  std::string target;               // origin-form: "/token/..."
  std::optional<std::string> host;  // default "127.0.0.1:PORT"
  std::optional<std::string> range;
};

inline Response fetch(unsigned port, const Request& request) {
  Response failed;
  const int fd = connect_loopback(port);
  if (fd < 0) return failed;
  std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
  text += "Host: " + request.host.value_or("127.0.0.1:" + std::to_string(port)) + "\r\n";
  if (request.range) text += "Range: " + *request.range + "\r\n";
  // read_to_end depends on this header: on a connection kept open it would wait for the timeout.
  text += "Connection: close\r\n\r\n";
  if (!send_all(fd, text)) {
    close(fd);
    return failed;
  }
  bool timed_out = false;
  const std::string raw = read_to_end(fd, &timed_out);
  close(fd);
  Response response = parse(raw);
  response.timed_out = timed_out;
  return response;
}

}  // namespace tovra::testing_http
