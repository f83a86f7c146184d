#pragma once
// Streams a response body from an open file into a libsoup server message, a chunk at a time,
// so that serving a large video keeps memory flat.
#include <libsoup/soup.h>

#include <vector>

#include "app/file_response.h"

namespace tovra {

// Takes ownership of fd; the message's Content-Length must already be the pieces' total length.
void stream_file_body(SoupServerMessage* msg, int fd, std::vector<BodyPiece> body);

}  // namespace tovra
