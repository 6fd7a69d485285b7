#pragma once
// The host's audio backend over the machine's sound system (PortAudio), created once at start-up.
#include <memory>

#include "audio_bridge/audio_backend.h"

namespace orv {

std::shared_ptr<AudioBackend> make_host_audio_backend();

}  // namespace orv
