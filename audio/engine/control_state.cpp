/*
 * Packs the microphone flags and the transmit epoch into one atomic word. Readers unpack a single
 * load, and every setter goes through one compare-and-swap loop, so no reader sees a flag without
 * its matching epoch.
 */
#include "audio/engine/control_state.h"

namespace orv::audio {
namespace {

// For example, push-to-talk held and unmuted at epoch 5 is 1 + 2 + 5 * 8 = 43.
constexpr std::uint64_t kPttMode = 1;
constexpr std::uint64_t kPttActive = 2;
constexpr std::uint64_t kMuted = 4;
constexpr int kEpochShift = 3;

ControlFlags unpack(std::uint64_t word) {
  return ControlFlags{(word & kPttMode) != 0, (word & kPttActive) != 0, (word & kMuted) != 0, word >> kEpochShift};
}

std::uint64_t pack(const ControlFlags& flags) {
  return (flags.ptt_mode ? kPttMode : 0) | (flags.ptt_active ? kPttActive : 0) | (flags.muted ? kMuted : 0) |
         (flags.transmit_epoch << kEpochShift);
}

}  // namespace

ControlFlags ControlState::read() const { return unpack(word_.load(std::memory_order_acquire)); }

std::uint64_t ControlState::transmit_epoch() const { return word_.load(std::memory_order_acquire) >> kEpochShift; }

// A failed exchange reloads word and the change runs again on the fresh flags, so a change may run
// several times and must do nothing but set flags.
template <class Change>
void ControlState::write(Change change) {
  std::uint64_t word = word_.load(std::memory_order_acquire);
  for (;;) {
    ControlFlags flags = unpack(word);
    const bool before = flags.transmitting();
    change(flags);
    if (flags.transmitting() != before) ++flags.transmit_epoch;
    if (word_.compare_exchange_weak(word, pack(flags), std::memory_order_acq_rel)) return;
  }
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
