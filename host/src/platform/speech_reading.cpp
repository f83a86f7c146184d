#include "platform/speech_reading.h"

#include <algorithm>

namespace tovra::platform {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if (is_continuation(c)) continue;
    units += c >= 0xF0 ? 2 : 1;  // four-byte sequences are the ones outside the BMP
  }
  return units;
}

std::size_t code_point_count(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return !is_continuation(static_cast<unsigned char>(c));
  }));
}

SpeechReading plain_reading(std::string_view text) {
  SpeechReading reading{std::string(text), {}};
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_ascii_space(text[pos])) pos++;
    std::size_t end = pos;
    while (end < text.size() && !is_ascii_space(text[end])) end++;
    if (end == pos) break;
    const std::string_view before = text.substr(0, pos), word = text.substr(pos, end - pos);
    const std::size_t start_cp = code_point_count(before);
    reading.pieces.push_back({start_cp, start_cp + code_point_count(word), utf16_length(before), utf16_length(word)});
    pos = end;
  }
  return reading;
}

long piece_at(const SpeechReading& reading, std::size_t position) {
  const auto& pieces = reading.pieces;
  auto it = std::upper_bound(pieces.begin(), pieces.end(), position,
                             [](std::size_t p, const ReadingPiece& piece) { return p < piece.reading_start; });
  if (it == pieces.begin()) return -1;
  --it;
  if (position >= it->reading_end) return -1;
  return static_cast<long>(it - pieces.begin());
}

}  // namespace tovra::platform
