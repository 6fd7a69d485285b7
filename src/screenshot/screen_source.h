#pragma once
// Where a capture's pixels come from. The product reads the X11 root window; tests pass a fake.
#include "common/result.h"
#include "screenshot/image.h"

namespace orv::screenshot {

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // The whole virtual screen (every monitor) as one RGB picture, or a failure text.
  virtual Result<Image> grab() = 0;
};

// The root window of the default screen of $DISPLAY, read through a display connection opened
// by and for the calling thread. Errors come back as values, never through a process-wide
// handler, so a failed capture cannot end the process.
class X11ScreenSource final : public ScreenSource {
 public:
  Result<Image> grab() override;
};

}  // namespace orv::screenshot
