#pragma once
// Second-order Butterworth high-pass at 80 Hz for 16 kHz audio (transposed direct form II).
namespace orv::audio {

class HighPassFilter {
 public:
  float process(float x);

 private:
  // b1 = -2 * b0 and b2 = b0 are derived.
  float b0_ = 0.97803056f;
  float a1_ = -1.9555784f;
  float a2_ = 0.95654374f;
  float s1_ = 0;
  float s2_ = 0;
};

}  // namespace orv::audio
