#include "audio/engine/control_state.h"

namespace orv::audio {

ControlFlags ControlState::read() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

std::uint64_t ControlState::transmit_epoch() const {
  std::lock_guard lock(mutex_);
  return flags_.transmit_epoch;
}

template <class Change>
void ControlState::write(Change change) {
  std::lock_guard lock(mutex_);
  const bool before = flags_.transmitting();
  change(flags_);
  if (flags_.transmitting() != before) ++flags_.transmit_epoch;
}

void ControlState::set_muted(bool muted) {
  write([muted](ControlFlags& flags) { flags.muted = muted; });
}

void ControlState::set_ptt_active(bool active) {
  write([active](ControlFlags& flags) { flags.ptt_active = active; });
}

void ControlState::begin_run(bool ptt_mode, bool muted) {
  write([ptt_mode, muted](ControlFlags& flags) {
    flags.ptt_mode = ptt_mode;
    flags.ptt_active = false;
    flags.muted = muted;
  });
}

}  // namespace orv::audio
