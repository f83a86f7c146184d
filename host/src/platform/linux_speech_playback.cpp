/*
 * Feeds 16-bit mono samples into a GStreamer pipeline that ends either at the speakers or in a WAV
 * file, and turns the pipeline's clock and bus messages back into progress and state. A playback
 * is built by open(), which links one of the two outputs, and then set running by start(); push,
 * finish and poll rely on both having succeeded. In file mode the sink's streaming thread writes
 * the samples, so the WAV writer and its error flag are shared with the polling thread under a
 * mutex.
 */
#include "platform/linux_speech_playback.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <mutex>

#include "platform/wav_file.h"

namespace tovra::platform {
namespace {

struct GstUnref {
  void operator()(gpointer p) const { if (p) gst_object_unref(p); }
};
template <typename T>
using GstPtr = std::unique_ptr<T, GstUnref>;

bool gstreamer_ready(std::string& why) {
  static std::once_flag once;
  static std::string failure;
  // Initialisation is tried once per process, and its failure text is kept, so later calls report
  // the same result without trying again.
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure = error ? error->message : "GStreamer を初期化できません";
      g_clear_error(&error);
    }
  });
  why = failure;
  return failure.empty();
}

// The element comes back with a floating reference: adding it to a bin hands it over, otherwise
// the caller must sink and release it.
GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

// The automatic sink settles for a silent stand-in when no sound server or device answers; that
// counts as having nowhere to play, so the page can say so instead of reading to nobody.
bool plays_nowhere(GstElement* auto_sink) {
  if (!GST_IS_CHILD_PROXY(auto_sink)) return false;
  // The automatic sink picks its child on the way to READY, so asking earlier would find none and
  // count as nowhere to play. The child comes with a reference of its own, released below.
  GObject* child = gst_child_proxy_get_child_by_index(GST_CHILD_PROXY(auto_sink), 0);
  if (!child) return true;
  GstElementFactory* factory = GST_IS_ELEMENT(child) ? gst_element_get_factory(GST_ELEMENT(child)) : nullptr;
  const bool fake = factory && g_str_equal(GST_OBJECT_NAME(factory), "fakesink");
  g_object_unref(child);
  return fake;
}

class GstSpeechPlayback : public SpeechPlayback {
 public:
  ~GstSpeechPlayback() override {
    // Stopping here ends the streaming thread before any member is destroyed. Members go in
    // reverse order, so the WAV writer and mutex would otherwise vanish while the pipeline could
    // still call write_sample.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }

  Status open(int sample_rate, const std::optional<std::filesystem::path>& wav_file) {
    rate_ = sample_rate;
    pipeline_.reset(gst_pipeline_new("tovra-speech"));
    src_ = make("appsrc");
    if (!pipeline_ || !src_) return fail("GStreamer の appsrc がありません");
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                        sample_rate, "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING,
                                        "interleaved", nullptr);
    // A whole sentence is queued at once: it is short, and the synthesiser must never wait.
    g_object_set(src_, "caps", caps, "format", GST_FORMAT_TIME, "max-bytes", guint64(0), nullptr);
    gst_caps_unref(caps);
    gst_bin_add(GST_BIN(pipeline_.get()), src_);
    return wav_file ? link_to_file(*wav_file) : link_to_speakers();
  }

  void push(const short* samples, std::size_t count) override {
    GstBuffer* buffer = gst_buffer_new_memdup(samples, count * sizeof(short));
    // Timestamps let the sink keep real time; the appended file then grows as audio is heard.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(pushed_, GST_SECOND, rate_);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, rate_);
    pushed_ += count;
    // The appsrc takes over the buffer's reference, so it is not released here.
    gst_app_src_push_buffer(GST_APP_SRC(src_), buffer);
  }

  // The end mark queues behind the samples already pushed, so poll reports Ended only after they
  // have been played.
  void finish() override { gst_app_src_end_of_stream(GST_APP_SRC(src_)); }

  void set_paused(bool paused) override {
    gst_element_set_state(pipeline_.get(), paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
  }

  std::size_t played_samples() override {
    gint64 position = 0;
    // A pipeline that cannot tell its position yet counts as nothing heard.
    if (!gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &position) || position < 0) return 0;
    return static_cast<std::size_t>(gst_util_uint64_scale(static_cast<guint64>(position), rate_, GST_SECOND));
  }

  PlaybackState poll(int timeout_ms, std::string& message) override {
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline_.get()));
    // Waiting discards other kinds of message, so whatever is popped is either the end or an
    // error. A timeout of 0 only looks.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus.get(), GstClockTime(timeout_ms) * GST_MSECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // A failed file write posts nothing on the bus, so the flag is checked when no message came.
    if (!msg) return wav_failed() ? failed(message) : PlaybackState::Playing;
    PlaybackState state = PlaybackState::Ended;
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(msg, &error, nullptr);
      message = error ? error->message : "音声を再生できません";
      g_clear_error(&error);
      state = PlaybackState::Failed;
    }
    gst_message_unref(msg);
    return state;
  }

  Status start() {
    // READY comes first because it opens the output and makes the automatic sink choose its child,
    // which the next check examines. In file mode speakers_ is null and that check is skipped.
    if (gst_element_set_state(pipeline_.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
      return fail("音声の出力先を開けません");
    }
    if (speakers_ && plays_nowhere(speakers_)) return fail("音声の出力先 (サウンドサーバー) が見つかりません");
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      std::string why;
      // The refused state change carries no reason; an element may have left one on the bus.
      if (poll(0, why) == PlaybackState::Failed) return fail(why);
      return fail("音声を再生できません");
    }
    return done();
  }

 private:
  Status link_to_speakers() {
    // These two adapt the mono 16-bit stream to the format and rate the device accepts.
    GstElement* convert = make("audioconvert");
    GstElement* resample = make("audioresample");
    speakers_ = make("autoaudiosink");
    if (!convert || !resample || !speakers_) return fail("GStreamer の音声出力がありません");
    gst_bin_add_many(GST_BIN(pipeline_.get()), convert, resample, speakers_, nullptr);
    if (!gst_element_link_many(src_, convert, resample, speakers_, nullptr)) return fail("音声の経路を作れません");
    return done();
  }

  Status link_to_file(const std::filesystem::path& path) {
    // No converter sits on this path, so the file is opened at the same rate as the pushed samples
    // and receives them unchanged.
    if (auto opened = wav_.open(path, rate_); !opened) return opened;
    GstElement* sink = make("appsink");
    if (!sink) return fail("GStreamer の appsink がありません");
    // Sync holds each buffer until its timestamp is due; without it the file would be written as
    // fast as samples arrive.
    g_object_set(sink, "sync", TRUE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* s, gpointer self) {
      static_cast<GstSpeechPlayback*>(self)->write_sample(s);
      return GST_FLOW_OK;
    };
    // The sink keeps a bare pointer to this object, which must therefore stay at one address until
    // the pipeline stops.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), sink);
    if (!gst_element_link(src_, sink)) return fail("音声の経路を作れません");
    return done();
  }

  // On the sink's streaming thread, when the clock reaches the sample's time.
  void write_sample(GstAppSink* sink) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      std::lock_guard<std::mutex> hold(wav_mutex_);
      // Two bytes make one mono sample, so 4410 mapped bytes append 2205 samples.
      if (!wav_.append(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2)) wav_error_ = true;
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }

  bool wav_failed() {
    std::lock_guard<std::mutex> hold(wav_mutex_);
    return wav_error_;
  }
  PlaybackState failed(std::string& message) {
    message = "録音ファイルに書けません";
    return PlaybackState::Failed;
  }

  GstPtr<GstElement> pipeline_;
  GstElement* src_ = nullptr;       // owned by the pipeline
  GstElement* speakers_ = nullptr;  // owned by the pipeline
  int rate_ = 22050;
  std::size_t pushed_ = 0;
  std::mutex wav_mutex_;
  WavAppender wav_;
  bool wav_error_ = false;
};

}  // namespace

void prepare_playback() {
  std::string why;
  if (!gstreamer_ready(why)) return;
  for (const char* factory : {"appsrc", "appsink", "audioconvert", "audioresample"}) {
    // Sinking the floating reference and then dropping it frees the element; making it was enough
    // to load its plugin.
    if (GstElement* e = make(factory)) gst_object_unref(gst_object_ref_sink(e));
  }
  if (GstElement* speakers = make("autoaudiosink")) {
    gst_object_ref_sink(speakers);
    gst_element_set_state(speakers, GST_STATE_READY);
    // An element must be back in NULL before its last reference goes.
    gst_element_set_state(speakers, GST_STATE_NULL);
    gst_object_unref(speakers);
  }
}

Result<std::unique_ptr<SpeechPlayback>> open_playback(int sample_rate,
                                                      const std::optional<std::filesystem::path>& wav_file) {
  std::string why;
  if (!gstreamer_ready(why)) return fail(why);
  auto playback = std::make_unique<GstSpeechPlayback>();
  // On either early return the destructor shuts down whatever part of the pipeline was built.
  if (auto opened = playback->open(sample_rate, wav_file); !opened) return fail(opened.error());
  if (auto started = playback->start(); !started) return fail(started.error());
  return std::unique_ptr<SpeechPlayback>(std::move(playback));
}

}  // namespace tovra::platform
