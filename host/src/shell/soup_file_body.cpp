#include "shell/soup_file_body.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace tovra {
namespace {

// Large enough that a gigabyte costs few main-loop turns, small enough to stay out of the way of
// other responses sharing the server's thread.
constexpr std::uint64_t kChunkBytes = 256 * 1024;

struct FileBody {
  int fd = -1;
  std::vector<BodyPiece> pieces;
  std::size_t piece = 0;
  std::uint64_t done_in_piece = 0;  // bytes of the current piece already handed to libsoup
  ~FileBody() {
    if (fd >= 0) close(fd);
  }
};

GBytes* read_file_chunk(FileBody& body, const ByteRange& range) {
  const std::uint64_t want = std::min(kChunkBytes, range.length() - body.done_in_piece);
  auto* buffer = static_cast<char*>(g_malloc(want));
  ssize_t got;
  do {
    got = pread(body.fd, buffer, want, static_cast<off_t>(range.first + body.done_in_piece));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {  // an error, or the file was cut short after its size was sent
    g_free(buffer);
    return nullptr;
  }
  body.done_in_piece += static_cast<std::uint64_t>(got);
  return g_bytes_new_take(buffer, static_cast<gsize>(got));
}

enum class Next { Chunk, End, Failed };

Next next_chunk(FileBody& body, GBytes** chunk) {
  while (body.piece < body.pieces.size() &&
         body.done_in_piece >= body.pieces[body.piece].length()) {
    ++body.piece;
    body.done_in_piece = 0;
  }
  if (body.piece == body.pieces.size()) return Next::End;
  BodyPiece& piece = body.pieces[body.piece];
  if (!piece.file) {
    body.done_in_piece = piece.text.size();
    *chunk = g_bytes_new(piece.text.data(), piece.text.size());
    return Next::Chunk;
  }
  *chunk = read_file_chunk(body, *piece.file);
  return *chunk ? Next::Chunk : Next::Failed;
}

// The length was promised in the headers, so a body that cannot be finished must not look
// finished: the socket is shut first, so the client sees a short answer and a closed connection,
// never wrong bytes. Completing the body then lets libsoup finish the message and release it,
// and with it the file, instead of waiting for a chunk that never comes.
void abandon(SoupServerMessage* msg, SoupMessageBody* response) {
  if (GSocket* socket = soup_server_message_get_socket(msg)) {
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
  }
  soup_message_body_complete(response);
}

void feed(SoupServerMessage* msg, FileBody& body) {
  SoupMessageBody* response = soup_server_message_get_response_body(msg);
  GBytes* chunk = nullptr;
  switch (next_chunk(body, &chunk)) {
    case Next::Chunk:
      soup_message_body_append_bytes(response, chunk);
      g_bytes_unref(chunk);
      return;
    case Next::End:
      soup_message_body_complete(response);
      return;
    case Next::Failed:
      abandon(msg, response);
      return;
  }
}

void on_wrote_chunk(SoupServerMessage* msg, gpointer data) {
  feed(msg, *static_cast<FileBody*>(data));
}

}  // namespace

void stream_file_body(SoupServerMessage* msg, int fd, std::vector<BodyPiece> pieces) {
  auto body = std::make_unique<FileBody>();
  body->fd = fd;
  body->pieces = std::move(pieces);
  FileBody* raw = body.get();
  // Written chunks are dropped rather than kept for the whole answer.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  // The file stays open, and the state alive, exactly as long as the message.
  g_object_set_data_full(G_OBJECT(msg), "tovra-file-body", body.release(),
                         [](gpointer p) { delete static_cast<FileBody*>(p); });
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), raw);
  feed(msg, *raw);
}

}  // namespace tovra
