/*
 * Speaks text for a window on the calling thread while other calls steer it. The two sides meet in
 * app.state.speech_runs, which maps a window label to its utterance: speech_speak enters the
 * utterance before running it and takes it out afterwards, so speech_control finds one only in
 * between. Listeners get start, then words, then either error or end.
 */
#include "commands/speech.h"

#include <cstdlib>

#include "platform/speech_reading.h"

namespace tovra {
namespace {

using Utterances = std::map<std::string, std::shared_ptr<platform::Utterance>>;

std::optional<std::filesystem::path> wav_setting() {
  const char* path = std::getenv(kSpeechWavSetting);
  if (!path || !*path) return std::nullopt;
  return std::filesystem::path(path);
}

void send_quietly(Channel& channel, const OJson& event) {
  try {
    channel.send(event);
  } catch (...) {
    // A page that has gone takes no events; the utterance still ends in order.
  }
}

// Hands out a shared_ptr copy, so the utterance stays alive for the caller even if speech_speak
// erases the entry meanwhile.
std::shared_ptr<platform::Utterance> current(App& app, const std::string& window) {
  return app.state.speech_runs.with([&](Utterances& runs) -> std::shared_ptr<platform::Utterance> {
    auto it = runs.find(window);
    return it == runs.end() ? nullptr : it->second;
  });
}

}  // namespace

OJson speech_voices_json() {
  OJson out = OJson::array();
  for (const auto& v : platform::speech_voices()) out.push_back(OJson{{"id", v.id}, {"name", v.name}, {"lang", v.language}});
  return out;
}

OJson speech_prepare(const std::string& voice) {
  platform::prepare_speech(voice);
  return OJson(true);
}

Result<OJson> speech_speak(App& app, const std::string& window, const SpeakRequest& request, Channel& events) {
  // Checked before anything is replaced, so a refused text leaves the current speech running. The
  // length is in UTF-16 units: an emoji outside the basic plane counts as 2.
  if (platform::utf16_length(request.text) > platform::kMaxSpeechText) {
    return fail("読み上げる文が長すぎます (最大 " + std::to_string(platform::kMaxSpeechText) + " 文字)");
  }
  auto utterance = platform::make_utterance({request.text, request.voice, request.rate, wav_setting()});
  // A window hears one utterance: a new one replaces the one before.
  auto before = app.state.speech_runs.with([&](Utterances& runs) {
    // For a window without an entry, [] inserts a null pointer, so old is null and nothing gets
    // cancelled below.
    auto old = runs[window];
    runs[window] = utterance;
    return old;
  });
  if (before) before->cancel();

  send_quietly(events, OJson{{"event", "start"}});
  auto outcome = utterance->run([&](const platform::SpeechWord& w) {
    send_quietly(events, OJson{{"event", "word"}, {"index", w.index}, {"length", w.length}});
  });
  // Erases only its own entry: after a newer call has replaced it, the entry belongs to that call
  // and must stay controllable.
  app.state.speech_runs.with([&](Utterances& runs) {
    auto it = runs.find(window);
    if (it != runs.end() && it->second == utterance) runs.erase(it);
  });
  if (!outcome) {
    send_quietly(events, OJson{{"event", "error"}, {"message", outcome.error()}});
    return fail(outcome.error());
  }
  const bool cancelled = *outcome == platform::SpeechEnd::Cancelled;
  send_quietly(events, OJson{{"event", "end"}, {"cancelled", cancelled}});
  return OJson{{"cancelled", cancelled}};
}

bool speech_control(App& app, const std::string& window, SpeechControl what) {
  auto utterance = current(app, window);
  if (!utterance) return false;
  switch (what) {
    case SpeechControl::Pause: utterance->pause(); break;
    case SpeechControl::Resume: utterance->resume(); break;
    case SpeechControl::Cancel: utterance->cancel(); break;
  }
  return true;
}

void speech_page_gone(App& app, const std::string& window) { speech_control(app, window, SpeechControl::Cancel); }

}  // namespace tovra
