#pragma once
// Mode and mute flags of the microphone, shared by the engine's commands and the capture path in
// one atomic word, so the capture callback reads them without a lock. Every write that changes
// whether the engine is transmitting advances the transmit epoch by exactly one; the capture path
// uses the epoch to cut transmissions apart.
#include <atomic>
#include <cstdint>

namespace orv::audio {

struct ControlFlags {
  bool ptt_mode = false;    // push-to-talk mode
  bool ptt_active = false;  // push-to-talk is being held
  bool muted = false;
  std::uint64_t transmit_epoch = 0;

  bool transmitting() const { return !muted && (!ptt_mode || ptt_active); }
};

class ControlState {
 public:
  // All four fields as one consistent copy.
  ControlFlags read() const;
  std::uint64_t transmit_epoch() const;

  void set_muted(bool muted);
  void set_ptt_active(bool active);
  // What a start does: sets the mode and the mute flag and releases push-to-talk.
  void begin_run(bool ptt_mode, bool muted);

 private:
  template <class Change>
  void write(Change change);

  // Bits 0-2: ptt_mode, ptt_active, muted; the transmit epoch above them.
  std::atomic<std::uint64_t> word_{0};
};

}  // namespace orv::audio
