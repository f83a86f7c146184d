#include "platform/speech_reading.h"

#include <algorithm>
#include <utility>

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

namespace {

// The code point at byte i of valid UTF-8, and its length in bytes.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  const unsigned char c = s[i];
  const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
  for (std::size_t k = 1; k < n && i + k < s.size(); k++) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

bool is_latin_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// What a Latin run may hold besides letters: digits, blanks and ASCII marks ("e.g.", "don't", "C++").
bool goes_with_latin(char32_t c) { return is_latin_letter(c) || (c >= 0x20 && c < 0x7F) || c == '\t'; }

}  // namespace

std::vector<TextRun> latin_runs(std::string_view text) {
  std::vector<TextRun> runs;
  auto add = [&](std::size_t begin, std::size_t end, bool latin) {
    if (begin >= end) return;
    if (!runs.empty() && runs.back().latin == latin) runs.back().end = end;
    else runs.push_back({begin, end, latin});
  };
  std::size_t done = 0;  // bytes before this are in runs
  std::size_t i = 0;
  while (i < text.size()) {
    auto [c, n] = code_point_at(text, i);
    if (!is_latin_letter(c)) {
      i += n;
      continue;
    }
    // From this letter over all that goes with Latin text; the run ends after its last letter,
    // digit or mark, not on blanks.
    const std::size_t begin = i;
    std::size_t end = i;
    int letters = 0;
    while (i < text.size()) {
      auto [d, m] = code_point_at(text, i);
      if (!goes_with_latin(d)) break;
      if (is_latin_letter(d)) letters++;
      i += m;
      if (d != ' ' && d != '\t') end = i;
    }
    if (letters < 2) continue;
    add(done, begin, false);
    add(begin, end, true);
    done = end;
  }
  add(done, text.size(), false);
  return runs;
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
