/*
 * Joins a new backend to a new PortAudio device layer on each call.
 */
#include "audio_bridge/host_audio_backend.h"

#include "audio/device/portaudio_device_layer.h"

namespace orv {

std::shared_ptr<AudioBackend> make_host_audio_backend() {
  return std::make_shared<AudioBackend>(std::make_shared<audio::PortAudioDeviceLayer>());
}

}  // namespace orv
