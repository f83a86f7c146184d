// An utterance: the reading step, synthesis on the engine's thread and playback, with word events
// released when the heard audio reaches them.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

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

struct SpokenPart {
  SpeechReading reading;
  std::string voice_id;
  std::size_t source_offset = 0;  // UTF-16 units of the request's text before the part
};

Result<SpeechReading> reading_for(std::string_view text, const SpeechVoice& voice) {
  if (voice.language.rfind("ja", 0) == 0) return japanese_reading(text);
  return plain_reading(text);
}

// What is said, part by part: with a Japanese voice, runs of Latin words go to an English voice
// when there is one (a Japanese voice spells them out slowly); parts with nothing to say are left out.
Result<std::vector<SpokenPart>> spoken_parts(const std::string& text, const SpeechVoice& voice,
                                             const std::vector<SpeechVoice>& voices) {
  const SpeechVoice* english = voice.language.rfind("ja", 0) == 0 ? english_voice(voices) : nullptr;
  std::vector<TextRun> runs = english ? latin_runs(text) : std::vector<TextRun>{{0, text.size(), false}};
  std::vector<SpokenPart> parts;
  for (const TextRun& run : runs) {
    const SpeechVoice& by = run.latin ? *english : voice;
    const std::string_view piece = std::string_view(text).substr(run.begin, run.end - run.begin);
    auto reading = reading_for(piece, by);
    if (!reading) return fail(reading.error());
    if (reading->pieces.empty()) continue;
    parts.push_back({std::move(*reading), by.id, utf16_length(std::string_view(text).substr(0, run.begin))});
  }
  return parts;
}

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
    auto parts = spoken_parts(request_.text, *voice, voices);
    if (!parts) return fail(parts.error());
    if (parts->empty()) return SpeechEnd::Finished;  // nothing in it can be said
    if (control().cancelled) return SpeechEnd::Cancelled;

    auto playback = open_playback(synthesis_sample_rate(), request_.wav_file);
    if (!playback) return fail(playback.error());
    SpeechPlayback& out = **playback;

    // The parts are synthesised one after another into the one playback; a word's sample counts
    // from its part's start, which is where the samples handed over so far end.
    auto fed = std::make_shared<std::size_t>(0);  // touched on the synthesis thread only
    auto words = std::make_shared<std::pair<std::mutex, std::deque<PendingWord>>>();
    std::vector<std::shared_ptr<SynthesisJob>> jobs;
    std::vector<std::future<Status>> syntheses;
    std::vector<ReadingPiece> pieces;  // all parts' pieces, pointing into the request's text
    for (std::size_t k = 0; k < parts->size(); k++) {
      const SpokenPart& part = (*parts)[k];
      const long first_piece = static_cast<long>(pieces.size());
      for (ReadingPiece piece : part.reading.pieces) {
        piece.source_index += part.source_offset;
        pieces.push_back(piece);
      }
      auto job = std::make_shared<SynthesisJob>();
      job->text = part.reading.text;
      job->voice_id = part.voice_id;
      job->words_per_minute = words_per_minute_for(request_.rate);
      job->end_pause = k + 1 == parts->size();
      auto start = std::make_shared<std::optional<std::size_t>>();
      auto start_of_part = [fed, start] {
        if (!*start) *start = *fed;
        return **start;
      };
      job->on_samples = [&out, fed, start_of_part](const short* samples, std::size_t n) {
        start_of_part();
        out.push(samples, n);
        *fed += n;
      };
      auto reading = std::make_shared<SpeechReading>(part.reading);
      job->on_word = [words, reading, first_piece, start_of_part](std::size_t position, std::size_t sample) {
        const long local = piece_at(*reading, position);
        std::lock_guard<std::mutex> hold(words->first);
        words->second.push_back({local < 0 ? -1 : first_piece + local, start_of_part() + sample});
      };
      syntheses.push_back(start_synthesis(job));
      jobs.push_back(std::move(job));
    }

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
        const auto& piece = pieces[static_cast<std::size_t>(w.piece)];
        on_word({piece.source_index, piece.source_length});
      }
    };

    std::size_t synthesized = 0;
    std::optional<std::string> failed;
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
      // The parts end in order; the playback is finished once the last one has.
      while (synthesized < syntheses.size() &&
             syntheses[synthesized].wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        auto made = syntheses[synthesized++].get();
        if (!made) {
          failed = made.error();
          break;
        }
        if (synthesized == syntheses.size()) out.finish();
      }
      if (failed) {
        outcome = fail(*failed);
        break;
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
    // Stops the syntheses still running or waiting, before the playback they feed goes.
    for (auto& job : jobs) job->cancelled = true;
    for (std::size_t k = synthesized; k < syntheses.size(); k++) syntheses[k].wait();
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

void prepare_speech(const std::string& voice_id) {
  const auto voices = synthesis_voices();
  const SpeechVoice* voice = choose_voice(voices, voice_id);
  if (!voice) return;
  if (voice->language.rfind("ja", 0) == 0) {
    (void)japanese_reading("読み");
    if (const SpeechVoice* english = english_voice(voices)) load_voice(english->id);
  }
  load_voice(voice->id);  // last, as the first sentence begins with it
  prepare_playback();
}

std::shared_ptr<Utterance> make_utterance(SpeechRequest request) {
  return std::make_shared<LinuxUtterance>(std::move(request));
}

}  // namespace tovra::platform
