// Reading aloud, natively, against the espeak-ng program given text that is already in readings.
//   synthesis: a 600-character Japanese passage through the reading step and the synthesis thread
//     until its last samples, against `espeak-ng -v ja -w` of the passage's reading. Playback is
//     left out: into a WAV file it runs at the audio's own pace, like speakers.
//   silence: the pause a listener hears between two sentences spoken as two utterances, as the
//     page speaks them: the trailing silence of the first WAV, the leading silence of the second
//     and, as the WAV files hold no gap, the time an utterance takes beyond its audio (from the
//     call to its first samples and from its last samples to the call's return), against the
//     pause espeak-ng leaves between the same two readings in one run.
// Usage: speech_bench WORK_DIR
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux_speech_synthesis.h"
#include "platform/speech.h"
#include "platform/speech_reading.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace sp = tovra::platform;

namespace {

constexpr int kRuns = 5;
// Each round plays both sentences at their own pace, some seconds of audio.
constexpr int kPauseRuns = 3;
// Samples quieter than this (about -44 dBFS) count as silence; the voice's own quiet consonants
// are louder, so a run of them only appears between words and around sentences.
constexpr int kSilent = 200;
// Shorter quiet runs are the gaps inside and between words, not a pause.
constexpr double kMinPauseSeconds = 0.05;

struct Wav {
  int rate = 0;
  std::vector<std::int16_t> samples;
};

Wav read_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
  };
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(bytes.data() + at, 4);
    std::size_t size = u32(at + 4);
    if (id == "fmt ") wav.rate = static_cast<int>(u32(at + 12));
    if (id == "data") {
      // espeak-ng writing to a file it cannot seek back in leaves the size unset.
      size = std::min(size, bytes.size() - at - 8);
      wav.samples.resize(size / 2);
      std::copy_n(bytes.data() + at + 8, wav.samples.size() * 2, reinterpret_cast<char*>(wav.samples.data()));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

bool silent(std::int16_t s) { return std::abs(int(s)) < kSilent; }

std::size_t leading_silence(const Wav& w) {
  std::size_t n = 0;
  while (n < w.samples.size() && silent(w.samples[n])) ++n;
  return n;
}

std::size_t trailing_silence(const Wav& w) {
  std::size_t n = 0;
  while (n < w.samples.size() && silent(w.samples[w.samples.size() - 1 - n])) ++n;
  return n;
}

// The length of the pause (a quiet run of at least kMinPauseSeconds) that starts nearest to the
// sample `near`, so that a pause at a comma inside a sentence is not taken for the one between two.
std::size_t pause_near(const Wav& w, std::size_t near) {
  const std::size_t shortest = static_cast<std::size_t>(kMinPauseSeconds * w.rate);
  std::size_t best = 0, best_distance = SIZE_MAX;
  for (std::size_t i = leading_silence(w); i < w.samples.size();) {
    if (!silent(w.samples[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < w.samples.size() && silent(w.samples[j])) ++j;
    if (j == w.samples.size()) break;  // the silence after the last sentence
    const std::size_t distance = i > near ? i - near : near - i;
    if (j - i >= shortest && distance < best_distance) {
      best = j - i;
      best_distance = distance;
    }
    i = j;
  }
  return best;
}

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double timed_median(F&& run) {
  run();  // warm: the dictionary, the voice and the files in the cache
  std::vector<double> times;
  for (int r = 0; r < kRuns; ++r) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return median(times);
}

std::string reading_of(const std::string& text) {
  auto reading = sp::japanese_reading(text);
  if (!reading) {
    std::fprintf(stderr, "no reading: %s\n", reading.error().c_str());
    std::exit(1);
  }
  return reading->text;
}

// Seconds the utterance took, its audio played into the WAV file at its own pace.
double speak_to(const std::string& text, const fs::path& wav) {
  fs::remove(wav);
  const auto start = Clock::now();
  sp::SpeechRequest request;
  request.text = text;
  request.wav_file = wav;
  std::size_t words = 0;
  auto ended = sp::make_utterance(request)->run([&](const sp::SpeechWord&) { ++words; });
  if (!ended || words == 0) {
    std::fprintf(stderr, "speaking failed: %s\n", ended ? "no word events" : ended.error().c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void espeak_to(const std::string& reading, const fs::path& wav) {
  const std::string line = "espeak-ng -v ja -w " + shell_quoted(wav.string()) + " " + shell_quoted(reading);
  if (std::system(line.c_str()) != 0) {
    std::fprintf(stderr, "espeak-ng failed\n");
    std::exit(1);
  }
}

// The reading step and the synthesis of the text, the samples kept in memory.
std::size_t synthesise(const std::string& text) {
  auto job = std::make_shared<sp::SynthesisJob>();
  job->text = reading_of(text);
  auto samples = std::make_shared<std::size_t>(0);
  job->on_samples = [samples](const short*, std::size_t n) { *samples += n; };
  job->on_word = [](std::size_t, std::size_t) {};
  if (auto made = sp::start_synthesis(job).get(); !made) {
    std::fprintf(stderr, "synthesis failed: %s\n", made.error().c_str());
    std::exit(1);
  }
  return *samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORK_DIR\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  fs::create_directories(work);

  const std::string first = "今日は良い天気なので、私たちは近くの公園まで歩いて行きました。";
  const std::string second = "池のほとりでは子供たちが楽しそうに遊んでいます。";
  std::string passage;
  const std::string sentences[] = {first, second, "午後からは雨が降るかもしれないと天気予報が伝えています。",
                                   "図書館で借りた本を読みながら、静かな時間を過ごしました。"};
  for (int i = 0; sp::utf16_length(passage) < 600; ++i) passage += sentences[i % 4];
  while (sp::utf16_length(passage) > 600) passage.erase(passage.size() - 3);  // whole kana and kanji: 3 bytes each

  // Synthesis of the passage.
  const std::string passage_reading = reading_of(passage);
  std::size_t samples = 0;
  const double ours = timed_median([&] { samples = synthesise(passage); });
  const double theirs = timed_median([&] { espeak_to(passage_reading, work / "theirs.wav"); });
  const Wav theirs_wav = read_wav(work / "theirs.wav");
  std::printf("synthesis of %zu characters (%.1f s of audio; espeak-ng %.1f s)\n", sp::utf16_length(passage),
              double(samples) / sp::synthesis_sample_rate(), double(theirs_wav.samples.size()) / theirs_wav.rate);
  std::printf("  ours %8.1f ms   espeak-ng -v ja -w %8.1f ms   %.2fx  (target: at most 1.3x)\n", ours * 1000,
              theirs * 1000, ours / theirs);

  // The pause between two sentences.
  std::vector<double> tails, waits, heads;
  for (int r = 0; r <= kPauseRuns; ++r) {
    const double one_took = speak_to(first, work / "one.wav");
    const double two_took = speak_to(second, work / "two.wav");
    if (r == 0) continue;  // warm
    const Wav one = read_wav(work / "one.wav"), two = read_wav(work / "two.wav");
    tails.push_back(double(trailing_silence(one)) / one.rate);
    heads.push_back(double(leading_silence(two)) / two.rate);
    // Each utterance's time beyond its audio: the end of the first and the start of the second.
    waits.push_back((one_took - double(one.samples.size()) / one.rate + two_took -
                     double(two.samples.size()) / two.rate) / 2);
  }
  // Where the first sentence's sound ends when espeak-ng reads it alone.
  espeak_to(reading_of(first), work / "first.wav");
  const Wav alone = read_wav(work / "first.wav");
  espeak_to(reading_of(first) + " " + reading_of(second), work / "both.wav");
  const Wav both = read_wav(work / "both.wav");
  const double theirs_pause = double(pause_near(both, alone.samples.size() - trailing_silence(alone))) / both.rate;
  const double ours_pause = median(tails) + median(waits) + median(heads);
  std::printf("silence between two sentences\n");
  std::printf("  ours %8.1f ms (end of the first %.1f + time beyond the audio %.1f + start of the second %.1f)\n",
              ours_pause * 1000, median(tails) * 1000, median(waits) * 1000, median(heads) * 1000);
  std::printf("  espeak-ng, both in one run %8.1f ms   %.2fx  (target: at most 1.5x)\n", theirs_pause * 1000,
              ours_pause / theirs_pause);
  if (theirs_pause == 0) {
    std::printf("  no pause found in espeak-ng's recording\n");
    return 1;
  }
  return 0;
}
