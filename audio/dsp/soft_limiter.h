#pragma once
// Slow automatic gain toward an output envelope of about 0.15, with a gate that pushes steady
// low-level noise down and a tanh soft clipper that keeps every output within -1 ... 1.
// A fresh limiter (envelope and gain 0) fades in over its first few hundred samples.
namespace orv::audio {

class SoftLimiter {
 public:
  float process(float x);

  float envelope() const { return envelope_; }
  float gain() const { return gain_; }

 private:
  float envelope_ = 0;
  float gain_ = 0;
};

}  // namespace orv::audio
