/*
 * Drives a running loopback file server over HTTP and checks its answers against file contents the
 * tests already know. The suite makes one temporary folder, in-memory copies of its two larger
 * files and one server before the first test, and removes them after the last. Most tests turn a
 * path into a request target through the server's own URL, fetch it, and compare status, headers
 * and body. The later tests use raw sockets, to reuse a connection or to hold an answer half read
 * while they watch whether the server still has the file open.
 */
#include "shell/local_file_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "loopback_http.h"
#include "open_descriptors.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing_http::fetch;
using testing_http::Request;
using testing_http::Response;
using testing_fds::open_descriptors_on;

// Given to the server at start and expected back in Access-Control-Allow-Origin, the header by
// which a browser decides whether a page may read the answer.
constexpr const char* kPageOrigin = "tovra://localhost";

// The seed fixes the bytes, so a failing comparison repeats on the next run, and a seed of its own
// for each file keeps one file's content from passing for another's.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

// The stream closes on return, so the bytes have left its buffer before a request can open the
// file. An existing file of that name is replaced.
void write_file(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The folder and server are shared by all the tests here, so a test that needs other files adds
// them under new names. picture.png and movie.mp4 must keep their first content, because later
// comparisons use the copies in memory.
class LocalFileServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/tovra-lfs-XXXXXX";
    dir_ = new fs::path(mkdtemp(pattern));
    // Larger than one streamed chunk, and not a multiple of it.
    small_ = new std::string(random_bytes(700'001, 1));
    // The size matters to the range tests: at 1,024,000 bytes a range, four capped ranges
    // (4,096,000) fit within the file and five (5,120,000) do not.
    large_ = new std::string(random_bytes(5'000'000, 2));
    write_file(*dir_ / "picture.png", *small_);
    write_file(*dir_ / "movie.mp4", *large_);
    write_file(*dir_ / "empty.txt", "");
    // release() passes ownership to the static pointer, and TearDownTestSuite deletes it.
    server_ = LocalFileServer::start(kPageOrigin).release();
  }
  // The server goes first, so nothing is being served from the folder when it is removed.
  // remove_all also takes the files that single tests added.
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*dir_);
    delete dir_;
    delete small_;
    delete large_;
  }

  static unsigned port() {
    const std::string origin = server_->origin();
    return static_cast<unsigned>(std::stoul(origin.substr(origin.rfind(':') + 1)));
  }
  // The request target of a URL the server hands out.
  static std::string target_of(const std::string& url) {
    // The cut goes by the length of this server's origin alone, so a URL from another server has
    // to be cut with that server's origin.
    return url.substr(server_->origin().size());
  }
  static std::string target_for(const fs::path& path) {
    return target_of(server_->url_for(path.string()));
  }
  // With no range given, the request's range stays unset and the whole file is expected with a
  // 200.
  static Response get(const fs::path& path, std::optional<std::string> range = std::nullopt) {
    Request request;
    request.target = target_for(path);
    request.range = std::move(range);
    return fetch(port(), request);
  }

  // googletest builds a new fixture object for each test, so only static members can carry the
  // folder and server from one test to the next.
  static fs::path* dir_;
  static std::string* small_;
  static std::string* large_;
  static LocalFileServer* server_;
};

fs::path* LocalFileServerTest::dir_ = nullptr;
std::string* LocalFileServerTest::small_ = nullptr;
std::string* LocalFileServerTest::large_ = nullptr;
LocalFileServer* LocalFileServerTest::server_ = nullptr;

TEST_F(LocalFileServerTest, AddressesAreLoopbackWithAToken) {
  ASSERT_NE(server_, nullptr);
  EXPECT_EQ(server_->origin(), "http://127.0.0.1:" + std::to_string(port()));
  const std::string prefix = server_->url_prefix();
  ASSERT_EQ(prefix.substr(0, server_->origin().size() + 1), server_->origin() + "/");
  const std::string token = prefix.substr(server_->origin().size() + 1);
  EXPECT_GE(token.size(), 33u);  // 32 hex digits and the closing "/"
  EXPECT_EQ(token.back(), '/');
  // A second server has a token of its own.
  auto other = LocalFileServer::start(kPageOrigin);
  ASSERT_NE(other, nullptr);
  // Only the parts after the origins are compared: two servers running at once have different
  // ports, so the full prefixes would differ even if the tokens were equal.
  EXPECT_NE(other->url_prefix().substr(other->origin().size()),
            prefix.substr(server_->origin().size()));
}

TEST_F(LocalFileServerTest, WholeFileWithItsHeaders) {
  const Response r = get(*dir_ / "picture.png");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "image/png");
  EXPECT_EQ(r.header("content-length"), std::to_string(small_->size()));
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(r.header("access-control-allow-origin"), kPageOrigin);
  EXPECT_EQ(r.header("accept-ranges"), "bytes");
  EXPECT_EQ(r.header("cache-control"), "no-store");
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing 700,001 bytes of binary
  // data.
  EXPECT_TRUE(r.body == *small_) << "body of " << r.body.size() << " bytes differs";
}

// Whatever a frame reaches by itself runs no script and connects nowhere; a PDF alone is not
// sandboxed, since the web view's PDF viewer runs as scripts of the PDF's own document.
TEST_F(LocalFileServerTest, EveryFileRunsNothingAndOnlyPdfIsNotSandboxed) {
  const struct {
    const char* name;
    bool sandboxed;
  } cases[] = {
      {"page.html", true}, {"old.HTM", true},    {"drawing.svg", true},
      {"paper.pdf", false}, {"picture.png", true}, {"movie.mp4", true},
  };
  for (const auto& c : cases) {
    // The check spares picture.png and movie.mp4, which other tests compare with memory. The rest
    // get the same HTML bytes, even paper.pdf, so the different policies can only come from the
    // names.
    if (!fs::exists(*dir_ / c.name)) write_file(*dir_ / c.name, "<p>x</p>");
    const Response r = get(*dir_ / c.name);
    EXPECT_EQ(r.status, 200) << c.name;
    const std::string policy = r.header("content-security-policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << c.name << ": " << policy;
    // rfind with position 0 matches only at the very start. The semicolon right after the word
    // means the sandbox directive carries no allowances.
    EXPECT_EQ(policy.rfind("sandbox;", 0) == 0, c.sandboxed) << c.name << ": " << policy;
  }
}

TEST_F(LocalFileServerTest, EmptyFileIsAnEmptyAnswer) {
  const Response r = get(*dir_ / "empty.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.header("content-length"), "0");
  EXPECT_EQ(r.body, "");
  EXPECT_FALSE(r.timed_out);
}

TEST_F(LocalFileServerTest, HeadGivesTheHeadersWithoutTheBody) {
  // The empty string stands for no Range header: the first round expects a 200 with the full
  // 5,000,000 as length, the second a 206 with 10, since both ends of 0-9 count.
  for (const char* range : {"", "bytes=0-9"}) {
    Request request;
    request.method = "HEAD";
    request.target = target_for(*dir_ / "movie.mp4");
    if (*range) request.range = range;
    const Response r = fetch(port(), request);
    EXPECT_EQ(r.status, *range ? 206 : 200) << range;
    EXPECT_EQ(r.header("content-length"), *range ? "10" : std::to_string(large_->size()));
    EXPECT_EQ(r.header("content-type"), "video/mp4");
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.timed_out);
  }
}

TEST_F(LocalFileServerTest, SingleRangesAreCutTo1024000Bytes) {
  const std::string size = std::to_string(large_->size());
  const struct {
    const char* range;
    std::uint64_t first;
    std::uint64_t length;
  } cases[] = {
      {"bytes=10-19", 10, 10},
      {"bytes=0-2999999", 0, 1'024'000},  // asks for 3 MB
      {"bytes=4500000-", 4'500'000, 500'000},
      {"bytes=-100", 4'999'900, 100},
  };
  // Range ends are inclusive, so 10-19 is 10 bytes. "-100" means the last 100, starting at
  // 5,000,000 - 100 = 4,999,900. "4500000-" has only 500,000 bytes left and stays under the cap.
  for (const auto& c : cases) {
    const Response r = get(*dir_ / "movie.mp4", c.range);
    EXPECT_EQ(r.status, 206) << c.range;
    // The header must name the range really sent, not the one asked for: the 3 MB request is
    // answered as bytes 0-1023999/5000000, which tells the client where to go on.
    EXPECT_EQ(r.header("content-range"), "bytes " + std::to_string(c.first) + "-" +
                                             std::to_string(c.first + c.length - 1) + "/" + size)
        << c.range;
    EXPECT_EQ(r.header("content-length"), std::to_string(c.length)) << c.range;
    EXPECT_TRUE(r.body == large_->substr(c.first, c.length)) << c.range;
  }
}

TEST_F(LocalFileServerTest, SeveralRangesAreMultipartByteranges) {
  const Response r = get(*dir_ / "movie.mp4", "bytes=0-3, 1000-1005");
  EXPECT_EQ(r.status, 206);
  const std::string type = r.header("content-type");
  const std::string lead = "multipart/byteranges; boundary=";
  ASSERT_EQ(type.substr(0, lead.size()), lead);
  // The server picks the boundary, so the expected body is built around the one it announced.
  const std::string boundary = type.substr(lead.size());
  ASSERT_FALSE(boundary.empty());
  const std::string size = std::to_string(large_->size());
  // The body is spelled out byte for byte: each part has its own type and range, a blank line and
  // its data, and the line break before a delimiter belongs to the delimiter. The last delimiter
  // ends in two more dashes.
  const std::string expected =
      "--" + boundary + "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-3/" + size +
      "\r\n\r\n" + large_->substr(0, 4) + "\r\n--" + boundary +
      "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 1000-1005/" + size + "\r\n\r\n" +
      large_->substr(1000, 6) + "\r\n--" + boundary + "--\r\n";
  EXPECT_TRUE(r.body == expected);
  EXPECT_EQ(r.header("content-length"), std::to_string(expected.size()));
  // The ranges stand in the headers of the parts, so the answer as a whole names none.
  EXPECT_EQ(r.header("content-range"), "");
}

TEST_F(LocalFileServerTest, UnsatisfiableAndMalformedRanges) {
  // The file has 700,001 bytes, so a start at 900,000 leaves nothing to send. The star form of
  // Content-Range tells the client the real size.
  const Response past = get(*dir_ / "picture.png", "bytes=900000-");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("content-range"), "bytes */" + std::to_string(small_->size()));
  EXPECT_EQ(past.body, "");

  // An end before its start makes the header invalid rather than unsatisfiable, so it is ignored
  // and the whole file comes with a 200.
  const Response malformed = get(*dir_ / "picture.png", "bytes=9-1");
  EXPECT_EQ(malformed.status, 200);
  EXPECT_TRUE(malformed.body == *small_);
}

// One request cannot make the server send many times a file: past a handful of ranges, or ranges
// adding up to more than the file, the answer is a 416 without a body.
TEST_F(LocalFileServerTest, ManyRangesNeverMultiplyTheFile) {
  std::string six_thousand = "bytes=0-1023999";
  // Counting starts at 1 because the string already holds the first range. Answered in full, the
  // 6,000 would come to over 6 GB from a 5 MB file.
  for (int i = 1; i < 6000; ++i) six_thousand += ",0-1023999";
  const struct {
    const char* name;
    std::string range;
    int status;
  } cases[] = {
      {"6,000 copies of the first megabyte", six_thousand, 416},
      {"five capped ranges, more than the 5 MB file", "bytes=0-,0-,0-,0-,0-", 416},
      {"four capped ranges, within the file", "bytes=0-,0-,0-,0-", 206},
  };
  for (const auto& c : cases) {
    const Response r = get(*dir_ / "movie.mp4", c.range);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 416) {
      EXPECT_EQ(r.body, "") << c.name;
      EXPECT_EQ(r.header("content-range"), "bytes */" + std::to_string(large_->size())) << c.name;
    } else {
      // Strictly more than the 4,096,000 bytes of content, because each part's headers come on
      // top.
      EXPECT_GT(r.body.size(), 4 * 1'024'000u) << c.name;
      EXPECT_LT(r.body.size(), large_->size() + 4 * 200) << c.name;  // the parts' headers
    }
  }
}

// Requests the server must refuse before it touches any file.
TEST_F(LocalFileServerTest, RefusesForeignAndMalformedRequests) {
  const std::string good = target_for(*dir_ / "picture.png");
  const std::string token_part = server_->url_prefix().substr(server_->origin().size());
  const std::string path_part = good.substr(token_part.size());
  std::string wrong_token = token_part;
  // Index 0 is the slash, so this changes the token's first character and leaves its length alone;
  // the refusal must come from comparing the token, not from its shape.
  wrong_token[1] = wrong_token[1] == 'a' ? 'b' : 'a';
  // The Host header has to be the literal address with the port. Even "localhost" with the right
  // port is refused. An unset host leaves the header to the request helper.
  const struct {
    const char* name;
    std::string method;
    std::string target;
    std::optional<std::string> host;
    int status;
  } cases[] = {
      {"wrong token", "GET", wrong_token + path_part, std::nullopt, 403},
      {"no token", "GET", "/" + path_part, std::nullopt, 403},
      {"token without its slash", "GET", token_part.substr(0, token_part.size() - 1), std::nullopt,
       403},
      {"host by name", "GET", good, "localhost:" + std::to_string(port()), 403},
      {"foreign host", "GET", good, "attacker.example", 403},
      {"host without port", "GET", good, "127.0.0.1", 403},
      {"relative path", "GET", target_of(server_->url_for("etc/hostname")), std::nullopt, 403},
      // libsoup itself refuses an address that does not decode.
      {"escaped NUL", "GET", good + "%00.png", std::nullopt, 400},
      {"malformed escape", "GET", token_part + "%2Ftmp%zz", std::nullopt, 400},
      {"POST", "POST", good, std::nullopt, 405},
      {"PUT", "PUT", good, std::nullopt, 405},
      {"DELETE", "DELETE", good, std::nullopt, 405},
      {"OPTIONS", "OPTIONS", good, std::nullopt, 405},
  };
  for (const auto& c : cases) {
    Request request;
    request.method = c.method;
    request.target = c.target;
    request.host = c.host;
    const Response r = fetch(port(), request);
    EXPECT_EQ(r.status, c.status) << c.name;
    // A refusal may have a body of its own, so the test looks for the picture's first 64 bytes;
    // they are random, so they will not turn up by chance.
    EXPECT_EQ(r.body.find(small_->substr(0, 64)), std::string::npos) << c.name;
    if (c.status == 405) {
      EXPECT_EQ(r.header("allow"), "GET, HEAD") << c.name;
    }
  }
}

TEST_F(LocalFileServerTest, WhatCannotBeOpenedAsAFileIs404) {
  // Opening a pipe for reading normally blocks until a writer comes, and none ever does here. A
  // server that waited for one would fail the time limit below.
  const fs::path fifo = *dir_ / "pipe.mp4";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(*dir_ / "folder.png");
  const fs::path unreadable = *dir_ / "secret.png";
  write_file(unreadable, "x");
  fs::permissions(unreadable, fs::perms::none);
  const bool root = geteuid() == 0;  // root reads it anyway

  // /dev/zero opens without trouble and never ends, so a successful open is not enough to earn a
  // 200.
  for (const fs::path& path :
       {*dir_ / "missing.png", fifo, *dir_ / "folder.png", unreadable, fs::path("/dev/zero")}) {
    if (path == unreadable && root) continue;
    const auto started = std::chrono::steady_clock::now();
    const Response r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_FALSE(r.timed_out) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << path;
  }
}

TEST_F(LocalFileServerTest, PathsWithSpacesAndJapaneseAreEncodedAndServed) {
  const fs::path folder = *dir_ / "写真 フォルダ";
  fs::create_directory(folder);
  // The name holds the characters that mean something in a URL: a bare # would start a fragment, a
  // bare ? a query, and a bare % would be taken for the start of an escape.
  const fs::path file = folder / "夏の 100%#?.png";
  write_file(file, "photo bytes");
  const std::string url = server_->url_for(file.string());
  EXPECT_EQ(url.find(' '), std::string::npos);
  EXPECT_EQ(url.find('#'), std::string::npos);
  EXPECT_EQ(url.find('?'), std::string::npos);
  EXPECT_NE(url.find("%E5%86%99%E7%9C%9F%20"), std::string::npos) << url;
  EXPECT_NE(url.find("%20100%25%23%3F.png"), std::string::npos) << url;
  const Response r = get(file);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "photo bytes");
  EXPECT_EQ(r.header("content-type"), "image/png");
}

// The web view keeps its connections open between the range requests of a video.
TEST_F(LocalFileServerTest, AnswersFollowOneAnotherOnOneConnection) {
  const int fd = testing_http::connect_loopback(port());
  ASSERT_GE(fd, 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  const std::string target = target_for(*dir_ / "movie.mp4");
  const struct {
    const char* range;
    std::uint64_t first;
    std::uint64_t length;
  } requests[] = {{"bytes=0-", 0, 1'024'000},
                  {"bytes=2000000-2000099", 2'000'000, 100},
                  {"bytes=-1500000", 3'500'000, 1'024'000}};
  // All three answers come over the same socket, so one that sent more or fewer bytes than it
  // announced would throw off the reading of the next. The last range starts at 5,000,000 -
  // 1,500,000 = 3,500,000 and is cut at its end, not its start.
  for (const auto& request : requests) {
    ASSERT_TRUE(testing_http::send_all(
        fd, "GET " + target + " HTTP/1.1\r\n" + host + "Range: " + request.range + "\r\n\r\n"));
    const Response r = testing_http::read_one(fd);
    EXPECT_EQ(r.status, 206) << request.range;
    EXPECT_TRUE(r.body == large_->substr(request.first, request.length)) << request.range;
  }
  close(fd);
}


// The server learns in its own time that a connection is over, so this looks again every 20 ms,
// for about two seconds in all, before giving up.
bool file_released_soon(const fs::path& path) {
  for (int i = 0; i < 100; ++i) {
    if (open_descriptors_on(path) == 0) return true;
    usleep(20'000);
  }
  return false;
}

// Starts a GET of a large file and reads only its first bytes; the socket stays open.
int start_slow_download(unsigned port, const std::string& target) {
  const int fd = testing_http::connect_loopback(port);
  if (fd < 0) return -1;
  int small_buffer = 64 * 1024;
  // A small receive buffer makes the server run out of room to send early in a 64 MiB answer, so
  // it still has the file open when the caller looks.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  char first[4096];
  // Waiting for the first bytes proves that the answer has begun, so callers can expect one open
  // descriptor without polling. On success the caller owns the socket and must close it.
  if (!testing_http::send_all(fd, request) || recv(fd, first, sizeof first, 0) <= 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The length is promised in the headers; a file cut short while it streams must end the
// connection early rather than pass for a complete answer, and must not stay open.
TEST_F(LocalFileServerTest, FileCutShortWhileStreamingEndsTheAnswerAndReleasesTheFile) {
  const fs::path path = *dir_ / "shrinking.bin";
  const std::string data = random_bytes(64 * 1024 * 1024, 3);
  write_file(path, data);
  const int fd = start_slow_download(port(), target_for(path));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(open_descriptors_on(path), 1);
  // The client has taken at most 4,096 bytes by now, so the cut to 1 MiB falls in the middle of
  // the answer.
  fs::resize_file(path, 1024 * 1024);
  bool timed_out = false;
  const std::string rest = testing_http::read_to_end(fd, &timed_out);
  close(fd);
  // A timeout would mean that the server kept the connection open, waiting for bytes the file no
  // longer has.
  EXPECT_FALSE(timed_out);
  EXPECT_LT(rest.size(), data.size());
  EXPECT_TRUE(file_released_soon(path));
}

// The web view drops range requests whenever a video seeks.
TEST_F(LocalFileServerTest, ClientLeavingMidAnswerReleasesTheFile) {
  const fs::path path = *dir_ / "left.bin";
  write_file(path, random_bytes(64 * 1024 * 1024, 4));
  const int fd = start_slow_download(port(), target_for(path));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(open_descriptors_on(path), 1);
  // Most of the answer is still unread. The server gets no message about it, only a connection
  // that no longer takes data.
  close(fd);
  EXPECT_TRUE(file_released_soon(path));
}

TEST_F(LocalFileServerTest, StoppingTheServerMidAnswerReleasesTheFile) {
  const fs::path path = *dir_ / "stopped.bin";
  write_file(path, random_bytes(64 * 1024 * 1024, 5));
  // This test destroys its server, so it starts one of its own; the shared one is still needed by
  // the suite.
  auto server = LocalFileServer::start(kPageOrigin);
  ASSERT_NE(server, nullptr);
  const std::string origin = server->origin();
  const unsigned other_port =
      static_cast<unsigned>(std::stoul(origin.substr(origin.rfind(':') + 1)));
  const int fd =
      start_slow_download(other_port, server->url_for(path.string()).substr(origin.size()));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(open_descriptors_on(path), 1);
  server.reset();
  // Checked at once, without polling: the file must already be closed when the server's destructor
  // returns.
  EXPECT_EQ(open_descriptors_on(path), 0);
  bool timed_out = false;
  // The client's side must come to an end too, rather than hang on an answer that will never be
  // finished.
  testing_http::read_to_end(fd, &timed_out);
  close(fd);
  EXPECT_FALSE(timed_out);
}

}  // namespace
}  // namespace tovra
