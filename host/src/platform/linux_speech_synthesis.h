#pragma once
// libespeak-ng behind one thread: the library keeps global state (the voice, the rate, the
// callback), so every call into it runs on that thread, one synthesis after another.
#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/speech.h"

namespace tovra::platform {

struct SynthesisJob {
  std::string text;   // plain text; markup and phoneme codes are not looked at
  std::string voice_id;
  int words_per_minute = 175;
  std::function<void(const short* samples, std::size_t count)> on_samples;
  // A word starts at this code point of the text, at this sample of the output.
  std::function<void(std::size_t position, std::size_t sample)> on_word;
  // The silence a voice leaves after a sentence; not after a part of one spoken in another voice.
  bool end_pause = true;
  std::atomic<bool> cancelled{false};
};

// Voices of the library (mbrola voices without their data left out), Japanese first.
std::vector<SpeechVoice> synthesis_voices();

// The voice a request gets: the named one, else the first Japanese voice, else the first.
const SpeechVoice* choose_voice(const std::vector<SpeechVoice>& voices, const std::string& id);

// The voice for Latin words in a Japanese text: an English one (American first), else none.
const SpeechVoice* english_voice(const std::vector<SpeechVoice>& voices);

// Loads the voice's data on the synthesis thread, so that its first sentence starts at once.
bool load_voice(const std::string& id);

// Samples a second of the library's output; 0 when it could not start.
int synthesis_sample_rate();

// Queues the job on the synthesis thread; the future is ready once all its samples were given
// out, or once it was cancelled.
std::future<Status> start_synthesis(std::shared_ptr<SynthesisJob> job);

int words_per_minute_for(double rate);

}  // namespace tovra::platform
