#include "audio/engine/records.h"

#include <cstdint>

#include "common/base64.h"
#include "common/json_number.h"

namespace orv::audio {

AudioFrameEvent make_frame_event(const CapturedFrame& frame) {
  std::array<std::uint8_t, kFrameSamples * 2> bytes{};
  for (std::size_t i = 0; i < kFrameSamples; ++i) {
    const auto bits = static_cast<std::uint16_t>(frame.samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(bits & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  AudioFrameEvent event;
  event.pcm16Base64 = encode_base64(bytes);
  event.rms = frame.rms;
  event.peak = frame.peak;
  event.vadActive = frame.vadActive;
  event.seq = frame.seq;
  return event;
}

std::string to_json_text(const AudioFrameEvent& event) {
  // The base64 alphabet needs no escaping, so the text is put together directly; that keeps
  // the single-precision numbers in their own shortest form instead of a widened double.
  std::string text;
  text.reserve(event.pcm16Base64.size() + 160);
  text += "{\"pcm16Base64\":\"";
  text += event.pcm16Base64;
  text += "\",\"sampleRate\":" + std::to_string(event.sampleRate);
  text += ",\"samples\":" + std::to_string(event.samples);
  text += ",\"rms\":" + json_float(event.rms);
  text += ",\"peak\":" + json_float(event.peak);
  text += event.vadActive ? ",\"vadActive\":true" : ",\"vadActive\":false";
  text += ",\"seq\":" + std::to_string(event.seq);
  text += '}';
  return text;
}

std::string to_json_text(const AudioRenderedEvent& event) {
  nlohmann::ordered_json value;
  value["chunkId"] = event.chunkId;
  value["queuedMs"] = event.queuedMs;
  value["flushed"] = event.flushed;
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json to_json(const LoopbackTestResult& result) {
  // Plain json sorts its keys, which is the order this answer is written in. A double that is
  // not finite is written as null by the serialiser.
  nlohmann::json value;
  value["aecAttenuationDb"] = static_cast<double>(result.aecAttenuationDb);
  value["devicesFound"] = result.devicesFound;
  value["inputRms"] = static_cast<double>(result.inputRms);
  value["ok"] = result.ok;
  value["synthetic"] = result.synthetic;
  return value;
}

}  // namespace orv::audio
