#pragma once
// One utterance's audio through GStreamer: samples pushed into an appsrc, played by the automatic
// audio sink or appended to a WAV file at the pace of real playback.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace tovra::platform {

enum class PlaybackState { Playing, Ended, Failed };

class SpeechPlayback {
 public:
  virtual ~SpeechPlayback() = default;
  virtual void push(const short* samples, std::size_t count) = 0;  // any thread
  virtual void finish() = 0;                                       // no more samples
  virtual void set_paused(bool paused) = 0;
  // Samples heard so far.
  virtual std::size_t played_samples() = 0;
  // Waits up to timeout_ms for the end or a failure; message holds a failure's reason.
  virtual PlaybackState poll(int timeout_ms, std::string& message) = 0;
};

// Loads GStreamer and the elements a playback is made of, and lets the sound output find its
// device, so that the first sentence's playback opens as fast as the later ones.
void prepare_playback();

Result<std::unique_ptr<SpeechPlayback>> open_playback(int sample_rate,
                                                      const std::optional<std::filesystem::path>& wav_file);

}  // namespace tovra::platform
