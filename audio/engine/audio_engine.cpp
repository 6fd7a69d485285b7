/*
 * Runs audio on one engine thread, which receives the device layer, the sinks, the selected ids
 * and the shared control state. start() waits for the thread's reply, and only a ready reply fills
 * running_, which playback, flushing and device selection test first. stop() signals the thread,
 * joins it and then flushes the queue. A thread that misses the reply limit moves to abandoned_,
 * to be joined once it has ended or detached by the destructor.
 */
#include "audio/engine/audio_engine.h"

#include <system_error>

#include "audio/playback/pcm16.h"
#include "common/base64.h"

namespace orv::audio {

namespace {

std::string seconds_text(std::chrono::milliseconds limit) {
  // Whole seconds read as such: 5000 ms gives "5 s", while 1500 ms gives "1500 ms".
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

AudioEngine::AudioEngine(std::shared_ptr<DeviceLayer> layer, EngineOptions options)
    : layer_(std::move(layer)), options_(std::move(options)) {}

AudioEngine::~AudioEngine() {
  stop();
  // Joins the threads that have already ended, so that only those still busy are left to detach.
  reap_abandoned();
  // A thread still stuck in the device layer owns everything it uses; let it end by itself.
  for (auto& a : abandoned_) a.thread.detach();
}

Result<void> AudioEngine::start(const EngineConfig& config, SharedCaptureSink onCapture, SharedRenderSink onRendered) {
  stop();
  reap_abandoned();
  control_->begin_run(config.mode == AudioMode::push_to_talk, config.muted);

  auto reply = std::make_shared<StartReplySlot>();
  auto commands = std::make_shared<StopSignal>();
  EngineThreadContext context;
  context.layer = layer_;
  context.onCapture = std::move(onCapture);
  context.reply = reply;
  context.stop = commands;
  // The thread gets copies of the ids, so a selection takes effect at the next start.
  context.inputId = selectedInputId_;
  context.outputId = selectedOutputId_;
  auto reports = std::make_shared<PlaybackReports>(std::move(onRendered));
  context.reports = reports;
  context.control = control_;
  context.referenceDelayMs = config.referenceDelayMs;
  context.errorLog = options_.streamErrorLog;

  std::thread thread;
  try {
    thread = std::thread(engine_thread_main, std::move(context));
  } catch (const std::system_error& e) {
    return fail(std::string("audio thread could not be created: ") + e.what());
  }

  auto received = reply->wait(options_.startReplyLimit);
  switch (received.outcome) {
    case StartReplySlot::Outcome::ready:
      // Filled only here, so after any other outcome the engine still counts as stopped.
      running_ =
          RunningEngine{std::move(commands), std::move(thread), std::move(received.playback), std::move(reports)};
      return {};
    case StartReplySlot::Outcome::failed:
      thread.join();  // it has closed everything and is only returning
      return fail(std::move(received.error));
    case StartReplySlot::Outcome::ended_without_reply: thread.join(); return fail("audio thread stopped");
    case StartReplySlot::Outcome::timed_out:
      // The thread may still be inside the device layer. It will close what it opens instead of
      // replying; until it ends it is kept aside and joined later.
      commands->send();
      // The reply slot stays with the thread because reap_abandoned() asks it whether the thread
      // has ended.
      abandoned_.push_back(AbandonedThread{std::move(thread), std::move(reply)});
      return fail("audio devices did not open within " + seconds_text(options_.startReplyLimit));
  }
  return fail("audio thread stopped");
}

void AudioEngine::stop() {
  if (!running_) return;
  // The run is moved out and running_ cleared before the join, so the engine already counts as
  // stopped while the thread winds down.
  RunningEngine run = std::move(*running_);
  running_.reset();
  run.commands->send();
  // The thread must end before the flush below, which reports the chunks it left in the queue.
  if (run.thread.joinable()) run.thread.join();
  (void)run.reports->flush(*run.playback);
}

std::uint64_t AudioEngine::flush_playback() {
  if (!running_) return 0;
  return running_->reports->flush(*running_->playback);
}

Result<std::uint64_t> AudioEngine::play_pcm16(std::string chunkId, std::string_view pcm16Base64) {
  if (!running_) return fail("engine stopped");
  auto bytes = decode_base64(pcm16Base64);
  if (!bytes) return bytes.failure();
  // A sample takes two bytes: 4 bytes make 2 samples, while 3 bytes are refused.
  if (bytes.value().empty() || bytes.value().size() % 2 != 0) return fail("expected nonempty PCM16LE");
  PlaybackChunk chunk{std::move(chunkId), pcm16le_to_samples(bytes.value())};
  // Read before the chunk is moved into the queue, after which its samples may be gone.
  const std::uint64_t count = chunk.samples.size();
  if (auto pushed = running_->playback->push_chunk(std::move(chunk)); !pushed) {
    return pushed.failure();
  }
  return count;
}

// Also accepted while stopped, since control_ lives as long as the engine; the next start()
// applies the configuration's own flag.
void AudioEngine::set_muted(bool muted) { control_->set_muted(muted); }

void AudioEngine::set_ptt_active(bool active) { control_->set_ptt_active(active); }

AudioDeviceList AudioEngine::list_devices() {
  AudioDeviceList list = list_audio_devices(*layer_);
  // Without a stored selection, the list keeps whatever id list_audio_devices() put there.
  if (selectedInputId_) list.selectedInputId = selectedInputId_;
  if (selectedOutputId_) list.selectedOutputId = selectedOutputId_;
  return list;
}

Result<void> AudioEngine::select_devices(std::optional<std::string> inputId, std::optional<std::string> outputId) {
  if (running_) return fail("stop before changing devices");
  selectedInputId_ = std::move(inputId);
  selectedOutputId_ = std::move(outputId);
  return {};
}

std::size_t AudioEngine::abandoned_threads() {
  reap_abandoned();
  return abandoned_.size();
}

void AudioEngine::reap_abandoned() {
  for (auto it = abandoned_.begin(); it != abandoned_.end();) {
    // Joining only ended threads keeps a start or a count from blocking on one stuck in the device
    // layer.
    if (it->reply->has_thread_ended()) {
      it->thread.join();
      // erase() returns the next element, so the iterator advances by itself only in the other
      // branch.
      it = abandoned_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace orv::audio
