// Where the PC's sound goes: finished 16-bit stereo samples, in order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // `frames` stereo frames, left then right.
  virtual void OnSamples(const std::int16_t* interleaved, std::size_t frames) = 0;
};

}  // namespace pc
