// An utterance: the reading step, synthesis on the engine's thread and playback, with word events
// released when the heard audio reaches them.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/linux_speech_playback.h"
#include "platform/linux_speech_synthesis.h"
#include "platform/speech.h"
#include "platform/speech_reading.h"

namespace tovra::platform {
namespace {

constexpr int kPollMs = 10;  // how often pause, resume, cancel and the played position are looked at

struct PendingWord {
  long piece = -1;
  std::size_t sample = 0;
};

class LinuxUtterance : public Utterance {
 public:
  explicit LinuxUtterance(SpeechRequest request) : request_(std::move(request)) {}

  void pause() override { set([](Control& c) { c.paused = true; }); }
  void resume() override { set([](Control& c) { c.paused = false; }); }
  void cancel() override { set([](Control& c) { c.cancelled = true; }); }

  Result<SpeechEnd> run(const std::function<void(const SpeechWord&)>& on_word) override {
    if (utf16_length(request_.text) > kMaxSpeechText) return fail("読み上げる文が長すぎます");
    const auto voices = synthesis_voices();
    const SpeechVoice* voice = choose_voice(voices, request_.voice_id);
    if (!voice) return fail("利用できる音声がありません");
    auto reading = voice->language.rfind("ja", 0) == 0 ? japanese_reading(request_.text)
                                                        : Result<SpeechReading>(plain_reading(request_.text));
    if (!reading) return fail(reading.error());
    if (reading->pieces.empty()) return SpeechEnd::Finished;  // nothing in it can be said
    if (control().cancelled) return SpeechEnd::Cancelled;

    auto playback = open_playback(synthesis_sample_rate(), request_.wav_file);
    if (!playback) return fail(playback.error());
    SpeechPlayback& out = **playback;

    auto job = std::make_shared<SynthesisJob>();
    job->text = reading->text;
    job->voice_id = voice->id;
    job->words_per_minute = words_per_minute_for(request_.rate);
    job->on_samples = [&out](const short* s, std::size_t n) { out.push(s, n); };
    auto words = std::make_shared<std::pair<std::mutex, std::deque<PendingWord>>>();
    const SpeechReading* mapped = &*reading;
    job->on_word = [words, mapped](std::size_t position, std::size_t sample) {
      std::lock_guard<std::mutex> hold(words->first);
      words->second.push_back({piece_at(*mapped, position), sample});
    };
    auto synthesis = start_synthesis(job);

    long last_piece = -1;
    auto release = [&](std::size_t played, bool all) {
      std::deque<PendingWord> due;
      {
        std::lock_guard<std::mutex> hold(words->first);
        while (!words->second.empty() && (all || words->second.front().sample <= played)) {
          due.push_back(words->second.front());
          words->second.pop_front();
        }
      }
      // The engine may report a word more than once (digits, spelled letters): one event each.
      for (const auto& w : due) {
        if (w.piece <= last_piece) continue;
        last_piece = w.piece;
        const auto& piece = mapped->pieces[static_cast<std::size_t>(w.piece)];
        on_word({piece.source_index, piece.source_length});
      }
    };

    bool synthesis_done = false;
    bool paused = false;
    Result<SpeechEnd> outcome = SpeechEnd::Finished;
    for (;;) {
      const Control now = wait_for_change(kPollMs);
      if (now.cancelled) {
        outcome = SpeechEnd::Cancelled;
        break;
      }
      if (now.paused != paused) {
        paused = now.paused;
        out.set_paused(paused);
      }
      if (!synthesis_done && synthesis.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        synthesis_done = true;
        if (auto made = synthesis.get(); !made) {
          outcome = fail(made.error());
          break;
        }
        out.finish();
      }
      std::string why;
      const PlaybackState state = out.poll(0, why);
      if (state == PlaybackState::Failed) {
        outcome = fail(why);
        break;
      }
      if (state == PlaybackState::Ended) {
        release(0, true);
        break;
      }
      if (!paused) release(out.played_samples(), false);
    }
    job->cancelled = true;  // stops a synthesis still running, before the playback it feeds goes
    if (!synthesis_done) synthesis.wait();
    playback->reset();
    return outcome;
  }

 private:
  struct Control {
    bool paused = false;
    bool cancelled = false;
  };

  template <typename Fn>
  void set(Fn&& fn) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      fn(control_);
    }
    changed_.notify_all();
  }

  Control control() {
    std::lock_guard<std::mutex> hold(mutex_);
    return control_;
  }

  Control wait_for_change(int ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    const Control before = control_;
    changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] {
      return control_.cancelled != before.cancelled || control_.paused != before.paused;
    });
    return control_;
  }

  SpeechRequest request_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Control control_;
};

}  // namespace

std::vector<SpeechVoice> speech_voices() { return synthesis_voices(); }

std::shared_ptr<Utterance> make_utterance(SpeechRequest request) {
  return std::make_shared<LinuxUtterance>(std::move(request));
}

}  // namespace tovra::platform
