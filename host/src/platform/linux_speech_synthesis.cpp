#include "platform/linux_speech_synthesis.h"

#include <espeak-ng/speak_lib.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

namespace tovra::platform {
namespace {

constexpr int kNormalWordsPerMinute = 175;
constexpr int kBufferMs = 100;  // the callback hands samples over in steps of this length
constexpr const char* kMbrolaData = "/usr/share/mbrola";

struct Engine {
  GThreadPool* pool = nullptr;  // one exclusive thread
  int sample_rate = 0;          // written once on that thread, before any job runs
};

void run_on_engine_thread(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

int on_synth(short* wav, int count, espeak_EVENT* events) {
  auto* job = static_cast<SynthesisJob*>(events ? events->user_data : nullptr);
  if (!job) return 0;
  for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; e++) {
    if (e->type == espeakEVENT_WORD && e->text_position > 0 && job->on_word) {
      job->on_word(static_cast<std::size_t>(e->text_position - 1), static_cast<std::size_t>(std::max(0, e->sample)));
    }
  }
  if (wav && count > 0 && job->on_samples) job->on_samples(wav, static_cast<std::size_t>(count));
  return job->cancelled.load() ? 1 : 0;  // 1 makes the library stop this synthesis
}

Engine& engine() {
  static Engine* e = [] {
    auto* made = new Engine;
    made->pool = g_thread_pool_new(run_on_engine_thread, nullptr, 1, TRUE, nullptr);
    auto* init = new std::function<void()>([made] {
      const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMs, nullptr, espeakINITIALIZE_DONT_EXIT);
      if (rate <= 0) return;
      espeak_SetSynthCallback(on_synth);
      made->sample_rate = rate;
    });
    if (made->pool) g_thread_pool_push(made->pool, init, nullptr);
    else delete init;
    return made;
  }();
  return *e;
}

// Runs fn on the engine thread and waits for its value.
template <typename T>
T on_engine(std::function<T()> fn, T fallback) {
  Engine& e = engine();
  if (!e.pool) return fallback;
  auto promise = std::make_shared<std::promise<T>>();
  auto result = promise->get_future();
  g_thread_pool_push(e.pool, new std::function<void()>([promise, fn] { promise->set_value(fn()); }), nullptr);
  return result.get();
}

// "mb/mb-de1" speaks only with the mbrola database "de1" installed.
bool has_its_data(const std::string& id) {
  if (id.rfind("mb/", 0) != 0) return true;
  std::string name = id.substr(3);
  if (name.rfind("mb-", 0) == 0) name = name.substr(3);
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(kMbrolaData) / name / name, ec) ||
         std::filesystem::is_regular_file(std::filesystem::path(kMbrolaData) / name, ec);
}

bool is_japanese(const SpeechVoice& v) { return v.language.rfind("ja", 0) == 0; }

std::vector<SpeechVoice> read_voice_list() {
  std::vector<SpeechVoice> voices;
  const espeak_VOICE** list = espeak_ListVoices(nullptr);
  for (; list && *list; list++) {
    const espeak_VOICE* v = *list;
    if (!v->identifier || !v->name || !has_its_data(v->identifier)) continue;
    // Languages are packed as a priority byte and a name, the first being the main one.
    const std::string language = v->languages && v->languages[0] ? v->languages + 1 : "";
    voices.push_back({v->identifier, v->name, language});
  }
  std::stable_partition(voices.begin(), voices.end(), is_japanese);
  return voices;
}

// The library reads its voice files on every listing; they do not change while the program runs.
std::vector<SpeechVoice> list_on_engine() {
  if (engine().sample_rate <= 0) return {};
  static const std::vector<SpeechVoice> voices = read_voice_list();
  return voices;
}

Status synthesize_on_engine(SynthesisJob& job) {
  if (engine().sample_rate <= 0) return fail("音声合成を開始できません");
  const auto voices = list_on_engine();
  const SpeechVoice* voice = choose_voice(voices, job.voice_id);
  if (!voice) return fail("利用できる音声がありません");
  if (espeak_SetVoiceByName(voice->id.c_str()) != EE_OK) return fail("音声 " + voice->name + " を読み込めません");
  espeak_SetParameter(espeakRATE, job.words_per_minute, 0);
  if (job.cancelled) return done();
  // Plain text only: no SSML and no phoneme input, so a document cannot steer the engine. The page
  // speaks one sentence per utterance; the end pause is the silence the engine itself leaves after a
  // sentence (longer at slow rates, shorter at fast ones), so sentences do not run into each other.
  // Being audio, it is paused, cancelled and timed with the words like the rest of the sentence.
  const unsigned flags = espeakCHARS_UTF8 | (job.end_pause ? espeakENDPAUSE : 0);
  const espeak_ERROR err = espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, &job);
  if (err != EE_OK) return fail("音声を合成できません");
  return done();
}

}  // namespace

int words_per_minute_for(double rate) {
  if (!std::isfinite(rate) || rate <= 0) rate = 1;
  const long wpm = std::lround(kNormalWordsPerMinute * rate);
  return static_cast<int>(std::clamp<long>(wpm, espeakRATE_MINIMUM, espeakRATE_MAXIMUM));
}

const SpeechVoice* choose_voice(const std::vector<SpeechVoice>& voices, const std::string& id) {
  for (const auto& v : voices) {
    if (v.id == id) return &v;
  }
  for (const auto& v : voices) {
    if (is_japanese(v)) return &v;
  }
  return voices.empty() ? nullptr : &voices.front();
}

const SpeechVoice* english_voice(const std::vector<SpeechVoice>& voices) {
  const SpeechVoice* any = nullptr;
  for (const auto& v : voices) {
    if (v.language == "en-us") return &v;
    if (!any && (v.language == "en" || v.language.rfind("en-", 0) == 0)) any = &v;
  }
  return any;
}

bool load_voice(const std::string& id) {
  return on_engine<bool>([id] { return engine().sample_rate > 0 && espeak_SetVoiceByName(id.c_str()) == EE_OK; }, false);
}

std::vector<SpeechVoice> synthesis_voices() {
  return on_engine<std::vector<SpeechVoice>>(list_on_engine, {});
}

int synthesis_sample_rate() {
  return on_engine<int>([] { return engine().sample_rate; }, 0);
}

std::future<Status> start_synthesis(std::shared_ptr<SynthesisJob> job) {
  auto promise = std::make_shared<std::promise<Status>>();
  auto result = promise->get_future();
  Engine& e = engine();
  if (!e.pool) {
    promise->set_value(fail("音声合成を開始できません"));
    return result;
  }
  g_thread_pool_push(e.pool, new std::function<void()>([promise, job] {
    promise->set_value(job->cancelled ? Status(done()) : synthesize_on_engine(*job));
  }), nullptr);
  return result;
}

}  // namespace tovra::platform
