// Reading aloud: the reading step, real synthesis into a WAV file, and the controls of a running
// utterance.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "assistant_test_support.h"
#include "commands/speech.h"
#include "platform/speech.h"
#include "platform/speech_reading.h"
#include "temp_folder.h"

namespace tovra {
namespace {

using platform::SpeechEnd;
using platform::SpeechWord;

// A rate of 0 marks a file that could not be read as WAV, which is why tests check the rate before
// they divide by it.
struct Recording {
  int rate = 0;
  std::vector<std::int16_t> samples;
};

// Expects a plain 44-byte header followed by 16-bit little-endian samples. The length fields in
// the header are not consulted; what is on disk counts, so the function also works on a file that
// is still being written. A short or foreign file gives an empty Recording.
Recording read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Recording r;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return r;
  // The rate is stored with its low byte first: 0x22, 0x56, 0x00 gives 22050. The casts keep bytes
  // of 0x80 and above from turning negative before the shift.
  r.rate = static_cast<unsigned char>(bytes[24]) | (static_cast<unsigned char>(bytes[25]) << 8) |
           (static_cast<unsigned char>(bytes[26]) << 16);
  // A last byte without its partner is dropped, which can happen when the file is read in the
  // middle of a write.
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    // Joining the bytes unsigned and narrowing afterwards restores the sign: 0xFE, 0xFF becomes
    // 0xFFFE, which is -2.
    r.samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return r;
}

// The root of the mean square, a measure of loudness: samples 3 and 4 give the root of 12.5, about
// 3.5. No samples give 0 instead of a division by zero.
double rms(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (auto s : samples) sum += double(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Reduces word events to their positions in the text, in the order they arrived, which is enough
// to see a lost, repeated or misplaced word.
std::vector<std::size_t> starts(const std::vector<SpeechWord>& words) {
  std::vector<std::size_t> out;
  for (const auto& w : words) out.push_back(w.index);
  return out;
}

struct ReadingCase {
  const char* name;
  const char* text;
  std::vector<std::pair<std::size_t, std::size_t>> words;  // index, length in UTF-16 units
  const char* spoken;  // part of the reading text, or empty
};

TEST(SpeechReading, JapaneseWordsPointBackIntoTheText) {
  // Positions count UTF-16 units. In the first sentence 今日 takes units 0 and 1, は unit 2, and the
  // full stop at 9 gets no piece. In the second the emoji takes two units and the CRLF two more,
  // so 猫 starts at 4.
  const ReadingCase cases[] = {
      {"kanji get their pronunciation; the full stop is no word", "今日は良い天気です。",
       {{0, 2}, {2, 1}, {3, 2}, {5, 2}, {7, 2}}, "キョー ワ ヨイ テンキ デス"},
      {"an emoji and a CRLF before a word count in UTF-16 units", "😀\r\n猫", {{4, 1}}, "ネコ"},
      {"Latin words and digits are read as written", "Markdown 123と", {{0, 8}, {9, 3}, {12, 1}}, "Markdown 123 ト"},
      {"a kanji word the dictionary lacks is left out, not spelled", "髙橋さん", {{2, 2}}, "サン"},
      {"symbols alone give nothing to say", "★☆→", {}, ""},
  };
  for (const auto& c : cases) {
    auto reading = platform::japanese_reading(c.text);
    ASSERT_TRUE(reading) << c.name << ": " << reading.error();
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const auto& p : reading->pieces) got.emplace_back(p.source_index, p.source_length);
    EXPECT_EQ(got, c.words) << c.name;
    EXPECT_NE(reading->text.find(c.spoken), std::string::npos) << c.name << ": " << reading->text;
    for (std::size_t i = 0; i < reading->pieces.size(); i++) {
      // piece_at goes the other way, from a position in the reading text to the index of its
      // piece. The start of each piece has to lead back to that same piece.
      EXPECT_EQ(platform::piece_at(*reading, reading->pieces[i].reading_start), long(i)) << c.name;
    }
  }
}

TEST(SpeechReading, LatinWordsAreCutFromTheTextAroundThem) {
  struct Case {
    const char* text;
    // Each run is a piece of the text and whether it is Latin. Spaces and punctuation belong to
    // one run or the other, so the expected runs joined together give the whole text again.
    std::vector<std::pair<std::string, bool>> runs;
  } cases[] = {
      {"これは README.md のことです。", {{"これは ", false}, {"README.md", true}, {" のことです。", false}}},
      {"This is a pen.", {{"This is a pen.", true}}},
      {"Windows 11 で動く", {{"Windows 11", true}, {" で動く", false}}},
      // One letter, or digits, are read well enough by the Japanese voice.
      {"A案と2024年", {{"A案と2024年", false}}},
      {"1. Install it、次へ", {{"1. ", false}, {"Install it", true}, {"、次へ", false}}},
      {"Café au lait", {{"Café au lait", true}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, bool>> got;
    // begin and end are byte offsets, since they cut the UTF-8 string directly, unlike the UTF-16
    // positions of the reading's pieces.
    for (const auto& run : platform::latin_runs(c.text)) got.emplace_back(std::string(c.text).substr(run.begin, run.end - run.begin), run.latin);
    EXPECT_EQ(got, c.runs) << c.text;
  }
}

// Gives each test a folder of its own for WAV files. A request made here names a file, so the
// tests can measure the speech as samples.
class SpeechToFile : public ::testing::Test {
 protected:
  std::filesystem::path wav(const char* name) { return folder_.path() / name; }

  platform::SpeechRequest request(const std::string& text, const std::filesystem::path& file) {
    return {text, "", 1, file};
  }

  testing::TempFolder folder_;
};

constexpr const char* kSentence = "今日は良い天気です。";
constexpr const char* kLongSentence =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で泣いていた事だけは記憶している。";

TEST_F(SpeechToFile, ASentenceBecomesAudibleSpeechWithItsWordsInOrder) {
  std::vector<SpeechWord> words;
  // run returns once the utterance has ended, so the list of words is complete when it is compared
  // below.
  auto end = platform::make_utterance(request(kSentence, wav("a.wav")))->run([&](const SpeechWord& w) { words.push_back(w); });
  ASSERT_TRUE(end) << end.error();
  EXPECT_EQ(*end, SpeechEnd::Finished);
  // The same five positions as in the reading test; the full stop causes no word event.
  EXPECT_EQ(starts(words), (std::vector<std::size_t>{0, 2, 3, 5, 7}));
  const Recording r = read_wav(wav("a.wav"));
  ASSERT_GT(r.rate, 0);
  EXPECT_GE(r.samples.size(), std::size_t(r.rate)) << "at least a second";
  EXPECT_GT(rms(r.samples), 300) << "speech, not silence";
}

// Samples quieter than this (about -44 dBFS) are silence; the voice's quiet consonants are louder.
std::size_t trailing_silence(const Recording& r) {
  // Counts back from the end and stops at the first sample that reaches 200 in either direction.
  // An empty recording gives 0, and a wholly silent one its full length.
  std::size_t n = 0;
  while (n < r.samples.size() && std::abs(int(r.samples[r.samples.size() - 1 - n])) < 200) ++n;
  return n;
}

TEST_F(SpeechToFile, ASentenceEndsInThePauseTheVoiceLeavesAfterIt) {
  // The page speaks sentence after sentence; without this pause they run into each other. The
  // voice leaves about 300 ms at its normal speed, and more when it speaks slowly.
  auto slow = request(kSentence, wav("slow.wav"));
  slow.rate = 0.5;
  ASSERT_TRUE(platform::make_utterance(request(kSentence, wav("normal.wav")))->run([](const SpeechWord&) {}));
  ASSERT_TRUE(platform::make_utterance(slow)->run([](const SpeechWord&) {}));
  const Recording normal = read_wav(wav("normal.wav")), slower = read_wav(wav("slow.wav"));
  ASSERT_GT(normal.rate, 0);
  // Samples turned into milliseconds: 6615 quiet samples at 22050 per second are 300 ms.
  const double normal_ms = 1000.0 * trailing_silence(normal) / normal.rate;
  EXPECT_GE(normal_ms, 200);
  EXPECT_LE(normal_ms, 450);
  // Sample counts are compared directly, which compares time as long as both files have the same
  // rate.
  EXPECT_GT(trailing_silence(slower), trailing_silence(normal)) << "a slower voice pauses longer";
}

TEST_F(SpeechToFile, CancelEndsTheAudioAtOnce) {
  auto utterance = platform::make_utterance(request(kLongSentence, wav("c.wav")));
  std::promise<void> second_word;
  int seen = 0;
  // run blocks its caller, so it gets a thread of its own and the test can cancel from outside.
  auto running = std::async(std::launch::async, [&] {
    return utterance->run([&](const SpeechWord&) {
      // The test for exactly 2 fulfils the promise once; a second set_value would throw inside the
      // callback.
      if (++seen == 2) second_word.set_value();
    });
  });
  // Should this fail, the test still waits for the utterance on its way out, because a future from
  // std::async blocks in its destructor.
  ASSERT_EQ(second_word.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Measured before the cancel, so audio written between the two calls also counts against the
  // allowed 100 ms.
  const std::size_t heard = read_wav(wav("c.wav")).samples.size();
  utterance->cancel();
  auto end = running.get();
  ASSERT_TRUE(end) << end.error();
  EXPECT_EQ(*end, SpeechEnd::Cancelled);
  const Recording r = read_wav(wav("c.wav"));
  // The difference is unsigned. A file that had become shorter would wrap to a huge number and
  // fail as well.
  EXPECT_LE(r.samples.size() - heard, std::size_t(r.rate / 10)) << "no more than 100 ms after the cancel";
}

TEST_F(SpeechToFile, PauseHoldsTheAudioAndResumeLosesNothing) {
  // The engine's output after a cancelled synthesis differs by a few samples, so the reference is
  // spoken after one that ran to its end.
  ASSERT_TRUE(platform::make_utterance(request(kSentence, wav("settle.wav")))->run([](const SpeechWord&) {}));
  std::vector<SpeechWord> whole;
  ASSERT_TRUE(platform::make_utterance(request(kSentence, wav("whole.wav")))->run([&](const SpeechWord& w) {
    whole.push_back(w);
  }));

  auto utterance = platform::make_utterance(request(kSentence, wav("paused.wav")));
  std::vector<SpeechWord> words;
  std::promise<void> first_word;
  auto running = std::async(std::launch::async, [&] {
    return utterance->run([&](const SpeechWord& w) {
      // Filled by the thread that speaks. The test reads the vector after running.get(), when that
      // thread is done with it.
      words.push_back(w);
      // The promise is fulfilled by the second word, so the pause falls inside the sentence with
      // more still to come.
      if (words.size() == 2) first_word.set_value();
    });
  });
  ASSERT_EQ(first_word.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  utterance->pause();
  // Lets a buffer already under way reach the file before its size is taken; otherwise it would
  // look like audio played during the pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const std::size_t at_pause = read_wav(wav("paused.wav")).samples.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(read_wav(wav("paused.wav")).samples.size(), at_pause) << "nothing is played while paused";
  utterance->resume();
  auto end = running.get();
  ASSERT_TRUE(end) << end.error();
  EXPECT_EQ(*end, SpeechEnd::Finished);
  // Pausing must not drop a word event or send one again after the resume.
  EXPECT_EQ(starts(words), starts(whole));
  // The engine's output varies by a few samples from run to run; a lost or doubled buffer of audio
  // is 100 ms.
  const Recording paused = read_wav(wav("paused.wav")), reference = read_wav(wav("whole.wav"));
  // The tolerance is 10 ms: at 22050 samples per second about 220 samples, against 2205 for a
  // buffer lost or heard twice.
  EXPECT_NEAR(double(paused.samples.size()), double(reference.samples.size()), paused.rate / 100.0)
      << "every buffer is heard once";
}

TEST(SpeechCommands, AWindowHearsOneUtteranceAndLosesItWithItsPage) {
  testing::TempFolder folder;
  ::setenv(kSpeechWavSetting, (folder.path() / "out.wav").c_str(), 1);
  App app;
  // Declared before the futures and so destroyed after them, which keeps the channels alive while
  // a speaking thread may still send to them.
  testing::RecordingChannel first_events, second_events;
  // speech_speak returns when its utterance is over, so each one runs in its own thread and its
  // answer tells whether it was cancelled.
  auto first = std::async(std::launch::async, [&] {
    return speech_speak(app, "main", {kLongSentence, "", 1}, first_events);
  });
  // The first utterance has to be speaking before the second starts; otherwise there would be
  // nothing to replace.
  ASSERT_TRUE(first_events.wait_for_messages(2, std::chrono::seconds(30)));  // start and a word
  auto second = std::async(std::launch::async, [&] {
    // An unknown voice does not stop the utterance, as the start and word events awaited below
    // show.
    return speech_speak(app, "main", {kSentence, "no such voice", 2}, second_events);
  });
  auto first_answer = first.get();
  ASSERT_TRUE(first_answer) << first_answer.error();
  EXPECT_EQ((*first_answer)["cancelled"], true) << "the newer utterance replaced it";
  ASSERT_TRUE(second_events.wait_for_messages(2, std::chrono::seconds(30)));
  // Comes while the second utterance is still speaking, so its cancellation can be put down to the
  // page that went away.
  speech_page_gone(app, "main");
  auto second_answer = second.get();
  ASSERT_TRUE(second_answer) << second_answer.error();
  EXPECT_EQ((*second_answer)["cancelled"], true);
  const auto events = second_events.messages();
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_EQ(events[1]["event"], "word");
  // A cancelled utterance still closes its series of events, so the page is told of the end in
  // either case.
  EXPECT_EQ(events.back(), (OJson{{"event", "end"}, {"cancelled", true}}));
  EXPECT_FALSE(speech_control(app, "main", SpeechControl::Pause)) << "nothing left to pause";

  testing::RecordingChannel refused;
  // A text of 1001 letters is refused with an error instead of being cut or spoken.
  auto too_long = speech_speak(app, "main", {std::string(1001, 'a'), "", 1}, refused);
  EXPECT_FALSE(too_long);
  ::unsetenv(kSpeechWavSetting);
}

const platform::SpeechVoice* english_voice_here() {
  // The list is static because the function returns a pointer into it, which has to stay valid
  // after the return.
  static const auto voices = platform::speech_voices();
  for (const auto& v : voices) {
    // Compares the start of the language alone, so regional forms such as en-US match too.
    if (v.language.rfind("en", 0) == 0) return &v;
  }
  return nullptr;
}

// The Japanese voice spells English out, letter by letter and slowly; the sentence's English words
// go to an English voice, and their word events still point into the sentence.
TEST_F(SpeechToFile, EnglishWordsAreSpokenByAnEnglishVoice) {
  const platform::SpeechVoice* english = english_voice_here();
  if (!english) GTEST_SKIP() << "no English voice on this machine";
  const std::string sentence = "This is a simple English sentence.";
  ASSERT_TRUE(platform::make_utterance({sentence, english->id, 1, wav("en.wav")})->run([](const SpeechWord&) {}));
  std::vector<SpeechWord> words;
  ASSERT_TRUE(platform::make_utterance(request(sentence, wav("default.wav")))->run([&](const SpeechWord& w) { words.push_back(w); }));
  const Recording by_english = read_wav(wav("en.wav")), by_default = read_wav(wav("default.wav"));
  ASSERT_GT(by_english.samples.size(), 0u);
  // Spelling the words out letter by letter would take far longer than the English voice needs, so
  // the length shows which way the sentence was read. The margin of a fifth leaves room for small
  // differences.
  EXPECT_LT(double(by_default.samples.size()), 1.2 * by_english.samples.size())
      << by_default.samples.size() << " samples against " << by_english.samples.size();
  EXPECT_EQ(starts(words), (std::vector<std::size_t>{0, 5, 8, 10, 17, 25}));

  // The vector still holds the positions of the English sentence and would spoil the order check
  // below.
  words.clear();
  const std::string mixed = "これは README のことです。";
  ASSERT_TRUE(platform::make_utterance(request(mixed, wav("mixed.wav")))->run([&](const SpeechWord& w) { words.push_back(w); }));
  const auto at = starts(words);
  ASSERT_FALSE(at.empty());
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  // README starts at unit 4, after three kana and a space. Its event has to give that position in
  // the whole sentence, not one counted from the start of the English run.
  EXPECT_NE(std::find(at.begin(), at.end(), 4u), at.end()) << "README is heard as a word";
  EXPECT_GT(at.back(), 4u) << "and the Japanese after it";
}

TEST(SpeechVoices, JapaneseComeFirst) {
  const auto voices = platform::speech_voices();
  ASSERT_FALSE(voices.empty());
  // Checks the first voice alone; the order of the others is left open.
  EXPECT_EQ(voices.front().language.rfind("ja", 0), 0u) << voices.front().id;
}

}  // namespace
}  // namespace tovra
