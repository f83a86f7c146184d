// The reading step over MeCab with the IPA dictionary. The dictionary is named explicitly: the
// machine's default may be another one whose fields mean other things.
#include <mecab.h>

#include <mutex>
#include <vector>

#include "platform/speech_reading.h"

namespace tovra::platform {
namespace {

constexpr const char* kIpaDictionary = "/var/lib/mecab/dic/ipadic-utf8";
// Fields of an IPA dictionary entry: part of speech, three subclasses, conjugation type and form,
// base form, reading, pronunciation. The pronunciation is what a voice should say (は as ワ).
constexpr std::size_t kPronunciationField = 8;
// Marks that give the voice its pauses; an ASCII "." or "," may be part of a number, so not those.
constexpr std::string_view kPauseMarks[] = {"、", "。", "，", "．", "！", "？", "!", "?"};

// One tagger for the process: loading the dictionary is the slow part, and a tagger is not safe to
// use from two threads at once.
std::mutex tagger_mutex;
mecab_t* tagger = nullptr;

mecab_t* the_tagger() {
  if (tagger) return tagger;
  const char* argv[] = {"mecab", "-d", kIpaDictionary};
  tagger = mecab_new(3, const_cast<char**>(argv));
  return tagger;
}

std::vector<std::string_view> split_fields(std::string_view feature) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = feature.find(',', start);
    fields.push_back(feature.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Decodes the code points of valid UTF-8 (what the page's JSON gives).
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); k++) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Text a Japanese voice reads well as it is: kana, Latin letters and digits (half or full width).
bool readable_as_written(std::string_view surface) {
  for (char32_t c : code_points(surface)) {
    const bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool latin = c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
    const bool kana = (c >= 0x3041 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF);
    const bool wide_alnum = (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
    if (!ascii_alnum && !latin && !kana && !wide_alnum) return false;
  }
  return !surface.empty();
}

bool is_pause_mark(std::string_view surface) {
  for (auto mark : kPauseMarks) {
    if (surface == mark) return true;
  }
  return false;
}

// What the voice says for one word; empty when it has nothing to say.
std::string_view spoken_form(std::string_view surface, std::string_view feature) {
  const auto fields = split_fields(feature);
  if (!fields.empty() && fields[0] == "記号") return {};
  if (fields.size() > kPronunciationField && fields[kPronunciationField] != "*") return fields[kPronunciationField];
  return readable_as_written(surface) ? surface : std::string_view{};
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

void append_word(SpeechReading& reading, std::string_view spoken, std::size_t source_index, std::size_t source_length) {
  if (!reading.text.empty()) reading.text += ' ';
  const std::size_t start = code_point_count(reading.text);
  reading.text += spoken;
  reading.pieces.push_back({start, start + code_point_count(spoken), source_index, source_length});
}

}  // namespace

Result<SpeechReading> japanese_reading(std::string_view text) {
  std::lock_guard<std::mutex> hold(tagger_mutex);
  mecab_t* m = the_tagger();
  if (!m) return fail("日本語の辞書 (MeCab IPA 辞書) を開けません");
  const std::string input(text);
  const mecab_node_t* node = mecab_sparse_tonode2(m, input.data(), input.size());
  if (!node) return fail(std::string("日本語の読みを作れません: ") + mecab_strerror(m));

  SpeechReading reading;
  for (; node; node = node->next) {
    if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
    // Line ends and blanks before a word fall into the node's surface on some inputs.
    const std::string_view surface = trim_end(std::string_view(node->surface, node->length));
    if (surface.empty()) continue;
    const std::size_t offset = static_cast<std::size_t>(node->surface - input.data());
    if (is_pause_mark(surface)) {
      reading.text += surface;
      continue;
    }
    const std::string_view spoken = spoken_form(surface, node->feature ? node->feature : "");
    if (spoken.empty()) continue;
    append_word(reading, spoken, utf16_length(std::string_view(input).substr(0, offset)), utf16_length(surface));
  }
  return reading;
}

}  // namespace tovra::platform
