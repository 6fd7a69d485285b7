#include "audio/engine/engine_thread.h"

#include <cstdio>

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
  auto playback = std::make_shared<LockedPlayback>(outputConfig.value().sampleRateHz);

  auto out = build_playback_stream(*ctx.layer, *output.value(), outputConfig.value(), playback,
                                   ctx.onRendered, stream_error_callback(Direction::output, ctx.errorLog));
  if (!out) return out.failure();
  streams.output = std::move(out).value();

  auto in = build_capture_stream(*ctx.layer, *input.value(), inputConfig.value(), playback, ctx.control,
                                 ctx.referenceDelayMs, std::move(ctx.onCapture),
                                 stream_error_callback(Direction::input, ctx.errorLog));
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

}  // namespace

void log_to_stderr(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void engine_thread_main(EngineThreadContext ctx) {
  auto reply = ctx.reply;
  try {
    Streams streams;
    auto run = open_run(ctx, streams);
    if (!run) {
      reply->send_error(run.error());
    } else if (reply->send_ready(std::move(run).value())) {
      ctx.stop->wait();
    }
    // Leaving the scope closes the output stream, then the input stream.
  } catch (...) {
    // An internal fault ends the thread without a reply; the starting side answers for it.
  }
  reply->thread_ended();
}

}  // namespace orv::audio
