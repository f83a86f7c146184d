#pragma once
// What a request for a local file is answered with, before any byte is read: the status, the
// headers that depend on the ranges, and the body as a list of pieces, so that the server can
// stream it from the open file and knows its length up front.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/byte_ranges.h"

namespace tovra {

// Either literal text (the parts' boundaries and headers) or a slice of the file.
struct BodyPiece {
  std::string text;
  std::optional<ByteRange> file;
  std::uint64_t length() const { return file ? file->length() : text.size(); }
};

struct FileResponse {
  unsigned status = 200;
  std::string content_type;  // empty for a 416
  std::optional<std::string> content_range;
  std::vector<BodyPiece> body;
  std::uint64_t length() const;
};

// boundary separates the parts of a multipart/byteranges answer; it should be random, since the
// parts' bytes are the user's and may contain any fixed text.
FileResponse plan_file_response(const RangeAnswer& answer, std::uint64_t file_size,
                                std::string_view media_type, std::string_view boundary);

}  // namespace tovra
