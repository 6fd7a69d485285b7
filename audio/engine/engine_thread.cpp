#include "audio/engine/engine_thread.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "audio/engine/device_catalog.h"
#include "audio/engine/stream_builders.h"

namespace orv::audio {

namespace {

StreamErrorCallback stream_error_callback(Direction direction, StreamErrorLog log) {
  return [direction, log = std::move(log)](std::string_view text) {
    std::string line = direction == Direction::input ? "input: " : "output: ";
    line += text;
    log(line);
  };
}

struct Streams {
  std::unique_ptr<AudioStream> output;
  std::unique_ptr<AudioStream> input;
  // Output first, then input.
  void close() {
    output.reset();
    input.reset();
  }
  ~Streams() { close(); }
};

// Steps up to the start of both streams. Answers the run's playback state, or the failure text;
// on failure whatever was opened is closed again.
Result<SharedPlayback> open_run(EngineThreadContext& ctx, Streams& streams) {
  auto input = find_device(*ctx.layer, Direction::input, ctx.inputId);
  if (!input) return input.failure();
  auto output = find_device(*ctx.layer, Direction::output, ctx.outputId);
  if (!output) return output.failure();
  auto inputConfig = default_stream_config(*input.value(), Direction::input);
  if (!inputConfig) return inputConfig.failure();
  auto outputConfig = default_stream_config(*output.value(), Direction::output);
  if (!outputConfig) return outputConfig.failure();

  // Throws for a rate of 0, which ends the thread without a reply.
  auto playback = std::make_shared<PlaybackState>(outputConfig.value().sampleRateHz);

  auto out = build_playback_stream(*ctx.layer, *output.value(), outputConfig.value(), playback,
                                   stream_error_callback(Direction::output, ctx.errorLog));
  if (!out) return out.failure();
  streams.output = std::move(out).value();

  auto in =
      build_capture_stream(*ctx.layer, *input.value(), inputConfig.value(), playback, ctx.control, ctx.referenceDelayMs,
                           std::move(ctx.onCapture), stream_error_callback(Direction::input, ctx.errorLog));
  if (!in) {
    streams.close();
    return in.failure();
  }
  streams.input = std::move(in).value();

  // Nobody waits for this run any more: do not start it.
  if (ctx.reply->abandoned()) return fail("abandoned");
  if (auto played = streams.output->play(); !played) {
    streams.close();
    return played.failure();
  }
  if (auto played = streams.input->play(); !played) {
    streams.close();
    return played.failure();
  }
  return playback;
}

// How often the played-through chunks are collected and reported.
constexpr std::chrono::milliseconds kCollectInterval{5};

}  // namespace

void PlaybackReports::report_played(PlaybackState& playback) {
  std::lock_guard lock(mutex_);
  playback.collect_finished(records_);
  deliver_locked();
}

std::uint64_t PlaybackReports::flush(PlaybackState& playback) {
  std::lock_guard lock(mutex_);
  playback.collect_finished(records_);
  deliver_locked();
  records_ = playback.flush();
  const std::uint64_t dropped = records_.size();
  deliver_locked();
  return dropped;
}

void PlaybackReports::deliver_locked() {
  for (auto& record : records_) {
    try {
      if (sink_) sink_->on_rendered(std::move(record));
    } catch (...) {
      // A sink's failure to deliver is its own.
    }
  }
  records_.clear();
}

void log_to_stderr(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void engine_thread_main(EngineThreadContext ctx) {
  auto reply = ctx.reply;
  try {
    SharedPlayback playback;
    {
      Streams streams;
      auto run = open_run(ctx, streams);
      if (!run) {
        reply->send_error(run.error());
      } else if (playback = run.value(); reply->send_ready(playback)) {
        while (!ctx.stop->wait_for(kCollectInterval)) ctx.reports->report_played(*playback);
      }
      // Leaving the scope closes the output stream, then the input stream.
    }
    // What the output played before it closed; the stop reports the rest as dropped.
    if (playback) ctx.reports->report_played(*playback);
  } catch (...) {
    // An internal fault ends the thread without a reply; the starting side answers for it.
  }
  reply->thread_ended();
}

}  // namespace orv::audio
