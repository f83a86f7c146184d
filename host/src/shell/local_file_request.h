#pragma once
// Answers one request of the local-file server: the checks that keep it to the page, then the
// file's bytes (whole, one range or several) with the headers the web view needs.
#include <libsoup/soup.h>

#include <string>

namespace tovra {

struct LocalFileAccess {
  std::string token;        // the first path segment every address carries
  std::string host;         // the only Host header accepted: "127.0.0.1:PORT"
  std::string page_origin;  // allowed to read answers from script (the HTML preview fetches)
};

// The whole answer, as bytes for the socket, to a connection whose first request line does not
// carry the token: it is refused before libsoup reads it.
const std::string& answer_without_token();

// path is the decoded path that libsoup hands the handler.
void answer_local_file_request(SoupServerMessage* msg, const char* path,
                               const LocalFileAccess& access);

}  // namespace tovra
