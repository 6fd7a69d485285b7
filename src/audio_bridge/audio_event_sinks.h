#pragma once
// The two event sinks of a run: captured frames become "orv://audio-capture" and played or
// dropped chunks "orv://audio-rendered", both to the main window. A failed delivery is ignored.
// The device threads never emit themselves: they push into an event relay whose worker emits.
#include "audio/engine/sinks.h"
#include "common/event_emitter.h"
#include "lib/page_event_names.h"

namespace orv {

inline constexpr std::string_view kAudioEventWindow = "main";

// emit_audio_capture and emit_audio_rendered: emit on the calling thread.
audio::SharedCaptureSink make_capture_event_sink(ApplicationHandle app);
audio::SharedRenderSink make_render_event_sink(ApplicationHandle app);

// The sinks one engine start hands to the engine: both push into one relay, which lives while
// either sink does and, when the run lets go of both, delivers what is left and ends its worker.
struct RunEventSinks {
  audio::SharedCaptureSink capture;
  audio::SharedRenderSink rendered;
};
RunEventSinks make_run_event_sinks(ApplicationHandle app);

}  // namespace orv
