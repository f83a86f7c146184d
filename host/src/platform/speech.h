#pragma once
// Speech synthesis on this machine: the voices it has, and utterances that are spoken with word
// events and can be paused, resumed and cancelled from any thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tovra::platform {

struct SpeechVoice {
  std::string id;        // what a request names the voice by
  std::string name;      // shown to the user
  std::string language;  // e.g. "ja", "en-us"
};

// Voices that can speak here, Japanese ones first; empty when synthesis is not available.
std::vector<SpeechVoice> speech_voices();

// The longest text one utterance takes, in UTF-16 units; the page sends one sentence at a time.
constexpr std::size_t kMaxSpeechText = 1000;

struct SpeechRequest {
  std::string text;      // plain text, UTF-8; never read as markup or phonemes
  std::string voice_id;  // an unknown id falls back to the first Japanese voice, else the first
  double rate = 1;       // 1 is the voice's normal speed
  // Audio goes here (appended as WAV) instead of the sound server, for tests and machines
  // without sound.
  std::optional<std::filesystem::path> wav_file;
};

struct SpeechWord {
  std::size_t index = 0;   // UTF-16 units into the request's text
  std::size_t length = 0;  // UTF-16 units
};

enum class SpeechEnd { Finished, Cancelled };

class Utterance {
 public:
  virtual ~Utterance() = default;
  // Speaks the whole text, calling on_word as the audio reaches each word; blocks until the audio
  // has ended, the utterance was cancelled or speaking failed (the failure names the reason).
  virtual Result<SpeechEnd> run(const std::function<void(const SpeechWord&)>& on_word) = 0;
  // Any thread, before or during run.
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void cancel() = 0;
};

std::shared_ptr<Utterance> make_utterance(SpeechRequest request);

// Loads what the voice's first sentence needs (its data, and for a Japanese voice the dictionary and
// the English voice for Latin words), so that it is not loaded while the user waits for the sound.
void prepare_speech(const std::string& voice_id);

}  // namespace tovra::platform
