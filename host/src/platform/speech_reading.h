#pragma once
// The text the synthesiser is given, with each of its words mapped back to the text it came from,
// so that the synthesiser's word events can point into the page's text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovra::platform {

struct ReadingPiece {
  std::size_t reading_start = 0;  // code points into the reading text
  std::size_t reading_end = 0;
  std::size_t source_index = 0;   // UTF-16 units into the original text
  std::size_t source_length = 0;
};

struct SpeechReading {
  std::string text;                  // what the synthesiser reads
  std::vector<ReadingPiece> pieces;  // ascending, not overlapping
};

// Japanese: every word's pronunciation from the IPA dictionary, words joined by blanks, so that a
// Japanese voice reads kanji as Japanese. Words the dictionary has no reading for (a rare kanji, an
// emoji) are left out rather than spelled out. Fails when the dictionary is not installed.
Result<SpeechReading> japanese_reading(std::string_view text);

// Any other language: the text as it is, its words being the runs between white space.
SpeechReading plain_reading(std::string_view text);

// A part of a text in bytes: Latin words (English in a Japanese sentence) or the rest.
struct TextRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool latin = false;
};

// The text cut into runs that cover it in order. A Latin run begins with a Latin letter, holds at
// least two of them, and goes on over Latin letters, ASCII digits, blanks and ASCII punctuation; it
// ends before trailing blanks. "2024年" or "A案" stay with the text around them.
std::vector<TextRun> latin_runs(std::string_view text);

// The index of the piece holding the reading position (code points), or -1.
long piece_at(const SpeechReading& reading, std::size_t position);

// UTF-16 units and code points of a valid UTF-8 text.
std::size_t utf16_length(std::string_view utf8);
std::size_t code_point_count(std::string_view utf8);

}  // namespace tovra::platform
