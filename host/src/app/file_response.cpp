/*
 * Turns an already decided range answer into a status, headers and an ordered list of body pieces,
 * without opening the file. Several ranges become a multipart body, while a single one is sent
 * bare with its own Content-Range. The length is the sum of the pieces, so it holds only if they
 * are sent exactly as listed.
 */
#include "app/file_response.h"

namespace tovra {
namespace {

BodyPiece text_piece(std::string text) { return BodyPiece{std::move(text), std::nullopt}; }
BodyPiece file_piece(const ByteRange& range) { return BodyPiece{{}, range}; }

FileResponse multipart(const std::vector<ByteRange>& ranges, std::uint64_t file_size,
                       std::string_view media_type, std::string_view boundary) {
  FileResponse response;
  response.status = 206;
  response.content_type = "multipart/byteranges; boundary=" + std::string(boundary);
  const std::string delimiter = "--" + std::string(boundary) + "\r\n";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // The line break before a later delimiter ends the previous part's bytes; the first delimiter
    // has nothing to end.
    std::string head = i == 0 ? delimiter : "\r\n" + delimiter;
    head += "Content-Type: " + std::string(media_type) + "\r\n";
    head += "Content-Range: " + content_range(ranges[i], file_size) + "\r\n\r\n";
    response.body.push_back(text_piece(std::move(head)));
    response.body.push_back(file_piece(ranges[i]));
  }
  response.body.push_back(text_piece("\r\n--" + std::string(boundary) + "--\r\n"));
  return response;
}

}  // namespace

std::uint64_t FileResponse::length() const {
  std::uint64_t total = 0;
  for (const BodyPiece& piece : body) total += piece.length();
  return total;
}

FileResponse plan_file_response(const RangeAnswer& answer, std::uint64_t file_size,
                                std::string_view media_type, std::string_view boundary) {
  FileResponse response;
  switch (answer.outcome) {
    case RangeOutcome::Whole:
      response.content_type = media_type;
      // Range ends are inclusive, so 10 bytes give {0, 9}. For an empty file size - 1 would wrap
      // around, so its body stays empty.
      if (file_size > 0) response.body.push_back(file_piece({0, file_size - 1}));
      return response;
    case RangeOutcome::Unsatisfiable:
      response.status = 416;
      response.content_range = unsatisfied_content_range(file_size);
      return response;
    case RangeOutcome::Partial:
      break;
  }
  // A partial answer must hold at least one range, since front() needs an element.
  if (answer.ranges.size() > 1) return multipart(answer.ranges, file_size, media_type, boundary);
  response.status = 206;
  response.content_type = media_type;
  response.content_range = content_range(answer.ranges.front(), file_size);
  response.body.push_back(file_piece(answer.ranges.front()));
  return response;
}

}  // namespace tovra
