/*
 * Connects the engine's sinks to the window's events in two stages. The sinks given to the engine
 * forward into a shared relay, and the relay's targets turn each item into JSON text and emit it.
 * Lifetime runs through shared pointers: the outer sinks own the relay.
 */
#include "audio_bridge/audio_event_sinks.h"

#include "audio/engine/event_relay.h"

namespace orv {

namespace {

class CaptureEventSink final : public audio::CaptureSink {
 public:
  explicit CaptureEventSink(ApplicationHandle app) : app_(std::move(app)) {}
  void on_frame(const audio::CapturedFrame& frame) override {
    // Without an application handle the event is dropped before any JSON is built.
    if (!app_) return;
    (void)app_->emit_to_window(kAudioEventWindow, kAudioCaptureEvent,
                               audio::to_json_text(audio::make_frame_event(frame)));
  }

 private:
  ApplicationHandle app_;
};

class RenderEventSink final : public audio::RenderSink {
 public:
  explicit RenderEventSink(ApplicationHandle app) : app_(std::move(app)) {}
  void on_rendered(audio::AudioRenderedEvent event) override {
    if (!app_) return;
    (void)app_->emit_to_window(kAudioEventWindow, kAudioRenderedEvent, audio::to_json_text(event));
  }

 private:
  ApplicationHandle app_;
};

// The relay's own sinks, each keeping the relay alive.
class RelayedCaptureSink final : public audio::CaptureSink {
 public:
  // relay_ is declared before inner_, so it is set first and inner_ can be taken from it; the
  // parameter is already moved from by then. Destruction runs in reverse and releases inner_
  // before the relay.
  explicit RelayedCaptureSink(std::shared_ptr<audio::EventRelay> relay)
      : relay_(std::move(relay)), inner_(relay_->capture_sink()) {}
  void on_frame(const audio::CapturedFrame& frame) override { inner_->on_frame(frame); }

 private:
  std::shared_ptr<audio::EventRelay> relay_;
  audio::SharedCaptureSink inner_;
};

class RelayedRenderSink final : public audio::RenderSink {
 public:
  explicit RelayedRenderSink(std::shared_ptr<audio::EventRelay> relay)
      : relay_(std::move(relay)), inner_(relay_->render_sink()) {}
  void on_rendered(audio::AudioRenderedEvent event) override { inner_->on_rendered(std::move(event)); }

 private:
  std::shared_ptr<audio::EventRelay> relay_;
  audio::SharedRenderSink inner_;
};

}  // namespace

audio::SharedCaptureSink make_capture_event_sink(ApplicationHandle app) {
  return std::make_shared<CaptureEventSink>(std::move(app));
}

audio::SharedRenderSink make_render_event_sink(ApplicationHandle app) {
  return std::make_shared<RenderEventSink>(std::move(app));
}

RunEventSinks make_run_event_sinks(ApplicationHandle app) {
  // Both sinks share this relay. Once the local pointer is gone they keep it alive, and the engine
  // may release them in either order.
  auto relay = std::make_shared<audio::EventRelay>(make_capture_event_sink(app), make_render_event_sink(app));
  return {std::make_shared<RelayedCaptureSink>(relay), std::make_shared<RelayedRenderSink>(relay)};
}

}  // namespace orv
