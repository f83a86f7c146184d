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

void add_common_headers(SoupServerMessage* msg, const LocalFileAccess& access) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", access.page_origin.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
}

void answer_status(SoupServerMessage* msg, unsigned status) {
  soup_server_message_set_status(msg, status, nullptr);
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
  // The HTML preview fetches these bytes itself; a frame that navigates to the file still runs nothing.
  if (runs_as_document(media_type)) {
    soup_message_headers_replace(headers, "Content-Security-Policy", "sandbox");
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

void answer_local_file_request(SoupServerMessage* msg, const char* path,
                               const LocalFileAccess& access) {
  add_common_headers(msg, access);
  const std::optional<std::string> file =
      host_allowed(msg, access) ? requested_path(path ? path : "", access) : std::nullopt;
  if (!file) {
    answer_status(msg, SOUP_STATUS_FORBIDDEN);
    return;
  }
  const char* method = soup_server_message_get_method(msg);
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                 "GET, HEAD");
    answer_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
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
