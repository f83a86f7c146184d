#include "shell/local_file_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/byte_ranges.h"
#include "app/file_response.h"
#include "app/media_types.h"
#include "shell/soup_file_body.h"

namespace tovra {
namespace {

// A file reached as a document (in a frame, or opened as a page) must not run as a page of its
// own: an HTML or SVG file's script could call other local servers. No script, frame or
// connection, a unique origin, and only what a viewer of images, media and styled text needs.
// The page's own image, video and fetch requests are not documents, so the policy does not
// touch them.
constexpr const char* kFilePolicy =
    "sandbox; default-src 'none'; img-src 'self' data: blob:; media-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:";
// The engine's built-in PDF viewer runs its own scripts in a frame of its own inside the PDF's
// document, and a sandboxed document cannot give it that frame. A PDF is never parsed as markup
// (its type is fixed and sniffing is off), so it keeps everything but the sandbox.
constexpr const char* kPdfPolicy =
    "default-src 'none'; img-src 'self' data: blob:; media-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:";

void add_common_headers(SoupServerMessage* msg, const LocalFileAccess& access) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Content-Security-Policy", kFilePolicy);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", access.page_origin.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
}

void answer_status(SoupServerMessage* msg, unsigned status) {
  soup_server_message_set_status(msg, status, nullptr);
}

// A stranger's request ends its connection, so it cannot hold one open by asking again and again.
void refuse(SoupServerMessage* msg, unsigned status) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  answer_status(msg, status);
}

bool host_allowed(SoupServerMessage* msg, const LocalFileAccess& access) {
  const char* host =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
  return host && access.host == host;
}

// The file's absolute path from "/TOKEN/" followed by the path, or nothing when the address
// does not carry the token or names no absolute path. libsoup hands handlers the path already
// decoded, and refuses by itself (400) an address with a malformed escape or an escaped NUL.
std::optional<std::string> requested_path(std::string_view path, const LocalFileAccess& access) {
  const std::string expected = "/" + access.token + "/";
  if (path.substr(0, expected.size()) != expected) return std::nullopt;
  const std::string_view file = path.substr(expected.size());
  if (file.empty() || file.front() != '/') return std::nullopt;
  return std::string(file);
}

// Only regular files: a FIFO or a device would block the server's thread or never end, and a
// folder has no bytes. O_NONBLOCK keeps the open itself from waiting on a FIFO's writer.
int open_regular_file(const std::string& path, std::uint64_t* size) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Not a secret, only text that the file's bytes are unlikely to contain.
std::string random_boundary() {
  g_autofree char* text =
      g_strdup_printf("tovra-%08x%08x%08x", g_random_int(), g_random_int(), g_random_int());
  return text;
}

void answer_file(SoupServerMessage* msg, int fd, const std::string& path, std::uint64_t size) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  const char* range_header = soup_message_headers_get_one(request, "Range");
  const RangeAnswer ranges = answer_range(
      range_header ? std::optional<std::string_view>(range_header) : std::nullopt, size);
  const std::string_view media_type = media_type_for(path);
  FileResponse response = plan_file_response(ranges, size, media_type, random_boundary());
  if (media_type == "application/pdf") {
    soup_message_headers_replace(headers, "Content-Security-Policy", kPdfPolicy);
  }

  answer_status(msg, response.status);
  if (!response.content_type.empty()) {
    soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  }
  if (response.content_range) {
    soup_message_headers_replace(headers, "Content-Range", response.content_range->c_str());
  }
  soup_message_headers_set_content_length(headers, static_cast<goffset>(response.length()));

  const bool has_body =
      soup_server_message_get_method(msg) == SOUP_METHOD_GET && response.length() > 0;
  if (!has_body) {
    close(fd);
    return;
  }
  stream_file_body(msg, fd, std::move(response.body));
}

}  // namespace

const std::string& answer_without_token() {
  static const std::string answer = std::string("HTTP/1.1 403 Forbidden\r\n") +
                                    "Content-Security-Policy: " + kFilePolicy + "\r\n" +
                                    "X-Content-Type-Options: nosniff\r\n" +
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
  return answer;
}

void answer_local_file_request(SoupServerMessage* msg, const char* path,
                               const LocalFileAccess& access) {
  add_common_headers(msg, access);
  const std::optional<std::string> file =
      host_allowed(msg, access) ? requested_path(path ? path : "", access) : std::nullopt;
  if (!file) {
    refuse(msg, SOUP_STATUS_FORBIDDEN);
    return;
  }
  const char* method = soup_server_message_get_method(msg);
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                 "GET, HEAD");
    refuse(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
    return;
  }
  std::uint64_t size = 0;
  const int fd = open_regular_file(*file, &size);
  if (fd < 0) {
    answer_status(msg, SOUP_STATUS_NOT_FOUND);
    return;
  }
  answer_file(msg, fd, *file, size);
}

}  // namespace tovra
