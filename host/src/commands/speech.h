#pragma once
// Reading aloud: each window hears at most one utterance at a time, which its page pauses,
// resumes and cancels; the host ends it when the window's page goes.
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/call.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/speech.h"

namespace tovra {

// The test setting that sends all speech to a WAV file instead of the sound server.
constexpr const char* kSpeechWavSetting = "TOVRA2_SPEECH_WAV";

OJson speech_voices_json();

// Loads the voice and what it needs before the first sentence; answers true.
OJson speech_prepare(const std::string& voice);

struct SpeakRequest {
  std::string text;
  std::string voice;
  double rate = 1;
};

// Speaks on the calling thread until the utterance ends ({"cancelled": false}) or is cancelled
// ({"cancelled": true}); sends start, word, end and error events on the channel.
Result<OJson> speech_speak(App& app, const std::string& window, const SpeakRequest& request, Channel& events);

enum class SpeechControl { Pause, Resume, Cancel };
// True when the window had an utterance to act on.
bool speech_control(App& app, const std::string& window, SpeechControl what);

// The window's page reloaded or the window closed: its speech stops.
void speech_page_gone(App& app, const std::string& window);

}  // namespace tovra
